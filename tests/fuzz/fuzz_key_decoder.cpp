// Arbitrary terminal input through the key decoder, fed the way the console feeds it:
// a buffer of at most 256 bytes, topped up as keys are taken, with the escape pause
// passing at points the input chooses. Every call must decode within its bytes and
// the input must always drain.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/keys.h"

namespace {

constexpr std::size_t kConsoleBuffer = 256;

// Stops the run with the line of the property that does not hold.
void Fail(int line) {
  std::fprintf(stderr, "%s:%d: property does not hold\n", __FILE__, line);
  std::abort();
}
#define Require(condition) ((condition) ? void() : Fail(__LINE__))

// The first bytes shape the run: the keyboard's encoding, where pauses fall, and a few
// sequences the terminal's description adds.
struct Setup {
  platform::KeyboardProfile profile;
  std::uint8_t pause_every = 0;  // the pause passes before every n-th top-up; 0: never
  std::size_t used = 0;
};

Setup ReadSetup(const std::uint8_t* data, std::size_t size) {
  Setup setup;
  if (size < 2) return setup;
  setup.pause_every = data[1] % 8;
  std::size_t at = 2;
  const int sequences = data[0] >> 5;  // 0..7
  for (int s = 0; s < sequences && at + 3 <= size; ++s) {
    platform::KeySequence& sequence = setup.profile.sequences[setup.profile.sequence_count++];
    sequence.name = static_cast<platform::KeyName>(1 + data[at] % 22);
    const std::size_t length = std::min<std::size_t>(1 + data[at + 1] % 15, size - at - 2);
    std::memcpy(sequence.bytes, data + at + 2, length);
    sequence.bytes[length] = '\0';
    at += 2 + length;
  }
  setup.used = at;
  return setup;
}

void CheckKey(const console::DecodeResult& result, std::size_t available) {
  Require(result.status == console::DecodeStatus::kKey);
  Require(result.consumed >= 1 && result.consumed <= available);
  const console::Key& key = result.key.key;
  Require(key.length == 1 || key.length == 2);
  if (key.length == 2) Require(key.bytes[0] == 0);  // a key without a character
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Setup setup = ReadSetup(data, size);
  const std::uint8_t* input = data + setup.used;
  const std::size_t length = size - setup.used;

  Require(console::DecodeKey({}, true, setup.profile).status == console::DecodeStatus::kEmpty);
  std::uint8_t buffer[kConsoleBuffer];
  std::size_t held = 0;
  std::size_t taken = 0;
  unsigned top_ups = 0;
  while (taken < length || held > 0) {
    const std::size_t add = std::min(kConsoleBuffer - held, length - taken);
    std::memcpy(buffer + held, input + taken, add);
    held += add;
    taken += add;
    ++top_ups;
    const bool paused = taken == length || (setup.pause_every != 0 && top_ups % setup.pause_every == 0);
    const bool more_may_come = !paused && held < kConsoleBuffer;
    const console::DecodeResult result = console::DecodeKey({buffer, held}, more_may_come, setup.profile);
    if (result.status == console::DecodeStatus::kIncomplete) {
      Require(more_may_come);  // a full buffer or a passed pause always gives a key
      continue;
    }
    CheckKey(result, held);
    // The same bytes decode the same way twice.
    const console::DecodeResult again = console::DecodeKey({buffer, held}, more_may_come, setup.profile);
    Require(again.consumed == result.consumed && again.key.key.length == result.key.key.length &&
            std::memcmp(again.key.key.bytes, result.key.key.bytes, 2) == 0);
    std::memmove(buffer, buffer + result.consumed, held - result.consumed);
    held -= result.consumed;
  }
  return 0;
}
