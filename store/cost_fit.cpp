#include "store/cost_fit.h"

#include <algorithm>

#include "platform/crypto.h"
#include "store/argon2id.h"

namespace store {

namespace {

// A clock can lie for a moment: an emulator that catches up with its host, a turbo
// switch, power saving. A pass is timed this often and the slowest taken, since a
// pass timed short would make a record too dear to check.
constexpr int kTimingSamples = 3;
// The fitted cost is timed whole before it is stored; outside these bounds it is
// fitted again from that timing, this many times at most.
constexpr std::int64_t kShortestCheckUs = kCheckGoalUs / 2;
constexpr std::int64_t kLongestCheckUs = 2 * kCheckGoalUs;
constexpr int kRefits = 3;

// In 32 bits: 64-bit division would need the compiler's runtime on DOS.
constexpr std::int64_t kLongestTimed = 100'000'000;
std::uint32_t Clamped(std::int64_t us) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(us, 1, kLongestTimed));
}

// Passes that make one check take about kCheckGoalUs, from the time of one pass.
std::uint32_t PassesFor(std::uint32_t one_pass_us) {
  return (static_cast<std::uint32_t>(kCheckGoalUs) + one_pass_us / 2) / one_pass_us;
}

// The time of one hash of `passes` over the memory, on a throw-away input; -1 when
// it could not run.
std::int64_t TimeHash(platform::HashMemory& memory, std::uint32_t passes) {
  constexpr std::uint8_t kProbe[] = {'P'};
  constexpr std::uint8_t kProbeSalt[kArgon2idSaltBytes] = {};
  std::uint8_t out[16];
  const std::int64_t start = platform::HashClockMicros();
  const bool ran = Argon2idHash(kProbe, kProbeSalt, passes, memory, out);
  return ran ? platform::HashClockMicros() - start : -1;
}

}  // namespace

// The slowest of a few timed passes, then the chosen cost timed whole and fitted
// again until it takes about a second. One pass that already takes a second or
// more needs no second look.
std::uint32_t FitPasses(platform::HashMemory& memory, std::uint32_t most, std::uint32_t (*offered)(std::uint32_t)) {
  const auto fitted = [&](std::uint32_t one_pass_us) { return offered(std::min(PassesFor(one_pass_us), most)); };
  std::int64_t slowest = 0;
  for (int i = 0; i < kTimingSamples && slowest < kCheckGoalUs; ++i) {
    const std::int64_t took = TimeHash(memory, 1);
    if (took < 0) return 0;
    slowest = std::max(slowest, took);
  }
  std::uint32_t passes = fitted(Clamped(slowest));
  if (slowest >= kCheckGoalUs) return passes;
  for (int i = 0; i < kRefits; ++i) {
    const std::int64_t took = TimeHash(memory, passes);
    if (took < 0) return 0;
    if (took >= kShortestCheckUs && took <= kLongestCheckUs) break;
    const std::uint32_t refitted = fitted(std::max<std::uint32_t>(Clamped(took) / passes, 1));
    if (refitted == passes) break;
    passes = refitted;
  }
  return passes;
}

}  // namespace store
