// Replaces the platform's crypto for a test program: no system Argon2id, ordinary memory
// lent for the store's own, and the kernel's random source and plain comparisons.
#include "tests/store/portable_crypto.h"

#include <gtest/gtest.h>
#include <sys/random.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/crypto.h"
#include "tests/store/ordinary_memory.h"

namespace store_testing {

namespace {

HashLending lending;
// The one memory on loan, or null. LendHashMemory creates it and GiveBackHashMemory deletes it, so
// at most one exists at a time.
OrdinaryMemory* lent_memory = nullptr;
std::vector<std::uint8_t> fixed_random_bytes;
// A quarter of a second a pass, unless a test sets another: four passes a check.
constexpr std::int64_t kDefaultClockStep = 250'000;
std::int64_t clock_step = kDefaultClockStep;
// Never set back, not even by ResetLending, since only the difference between two readings
// matters.
std::int64_t clock_now = 0;

}  // namespace

HashLending& Lending() { return lending; }

void SetClockStep(std::int64_t step_us) { clock_step = step_us; }

void FixRandomBytes(std::vector<std::uint8_t> bytes) { fixed_random_bytes = std::move(bytes); }

// Also clears `fail_at_read` and restores the default clock step, so a test has to set either of
// them after this call. Fixed random bytes stay in force.
void ResetLending(std::uint32_t lendable_blocks) {
  lending = HashLending{};
  lending.lendable_blocks = lendable_blocks;
  clock_step = kDefaultClockStep;
}

}  // namespace store_testing

namespace platform {

using store_testing::lending;
using store_testing::lent_memory;

bool HasArgon2id() { return false; }

bool Argon2id(const std::uint8_t*, std::size_t, const std::uint8_t (&)[kArgon2SaltBytes],
              Argon2Cost, std::uint8_t*, std::size_t) {
  return false;
}

HashMemory* LendHashMemory(std::uint32_t blocks) {
  // Noted before the refusal below, so a test can see how much was asked for even when nothing was
  // lent.
  lending.last_blocks = blocks;
  if (blocks > lending.lendable_blocks || lent_memory != nullptr) return nullptr;
  ++lending.lent;
  lent_memory = new store_testing::OrdinaryMemory(blocks);
  // Copied once at lending: changing the setting later does not affect memory already out.
  lent_memory->fail_at_read = lending.fail_at_read;
  return lent_memory;
}

void GiveBackHashMemory(HashMemory& memory) {
  // Memory that is not the current loan is left alone and not counted, so `lent` and `given_back`
  // then differ.
  if (&memory != lent_memory) return;
  ++lending.given_back;
  EXPECT_EQ(lent_memory->out_of_range, 0u) << "blocks moved beyond the memory lent";
  lent_memory->Wipe();
  delete lent_memory;
  lent_memory = nullptr;
}

std::int64_t HashClockMicros() { return store_testing::clock_now += store_testing::clock_step; }

bool RandomBytes(std::uint8_t* out, std::size_t length) {
  const std::vector<std::uint8_t>& fixed = store_testing::fixed_random_bytes;
  if (!fixed.empty()) {
    // Every call starts again at the first fixed byte: with {1} fixed, a request for three bytes
    // gives 1, 0, 0 each time.
    for (std::size_t i = 0; i < length; ++i) out[i] = i < fixed.size() ? fixed[i] : 0;
    return true;
  }
  // A short count from the kernel is a failure as well as an error is.
  return getrandom(out, length, 0) == static_cast<ssize_t>(length);
}

bool ConstantTimeEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
  return std::memcmp(a, b, length) == 0;
}

void Wipe(void* memory, std::size_t length) { std::memset(memory, 0, length); }

}  // namespace platform
