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
OrdinaryMemory* lent_memory = nullptr;
std::vector<std::uint8_t> fixed_random_bytes;
// A quarter of a second a pass, unless a test sets another: four passes a check.
constexpr std::int64_t kDefaultClockStep = 250'000;
std::vector<std::int64_t> clock_steps = {kDefaultClockStep};
double clock_now = 0;
double passes_done = 0;         // of work in memory lent since the last Reset
std::uint64_t writes_seen = 0;  // of the memory lent now, at the last reading

}  // namespace

HashLending& Lending() { return lending; }

void SetClockStep(std::int64_t step_us) { clock_steps = {step_us}; }

void SetClockSteps(std::vector<std::int64_t> steps_us) { clock_steps = std::move(steps_us); }

namespace {

// The clock moved on by the work done in the memory lent since the last reading.
std::int64_t ReadClock() {
  if (lent_memory != nullptr) {
    const double passes = static_cast<double>(lent_memory->writes - writes_seen) / lent_memory->Blocks();
    writes_seen = lent_memory->writes;
    const auto pass = static_cast<std::size_t>(passes_done);
    clock_now += passes * static_cast<double>(clock_steps[std::min(pass, clock_steps.size() - 1)]);
    passes_done += passes;
  }
  return static_cast<std::int64_t>(clock_now);
}

}  // namespace

void FixRandomBytes(std::vector<std::uint8_t> bytes) { fixed_random_bytes = std::move(bytes); }

void ResetLending(std::uint32_t lendable_blocks) {
  lending = HashLending{};
  lending.lendable_blocks = lendable_blocks;
  clock_steps = {kDefaultClockStep};
  passes_done = 0;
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
  lending.last_blocks = blocks;
  if (blocks > lending.lendable_blocks || lent_memory != nullptr) return nullptr;
  ++lending.lent;
  lent_memory = new store_testing::OrdinaryMemory(blocks);
  store_testing::writes_seen = 0;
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

std::int64_t HashClockMicros() { return store_testing::ReadClock(); }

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
