// The cost of the core's own Argon2id, which the small machine runs for its scheme:
// time per check here beside libsodium's for the same parameters, and how many block
// moves one check makes (each a copy from far memory there).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/measurements.h"
#include "platform/crypto.h"
#include "store/argon2id.h"
#include "store/verifier.h"
#include "tests/store/ordinary_memory.h"

namespace bench {
namespace {

constexpr int kRuns = 5;

double MedianSeconds(const auto& run) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[kRuns / 2];
}

}  // namespace

void MeasurePortableHash() {
  const std::uint8_t password[] = {'S', 'E', 'C', 'R', 'E', 'T', '7'};
  const std::uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 'T', 'G', 'W', 'G', 'R', 'D', 'D'};
  std::uint8_t out[16];
  // The scheme the small machine makes its verifiers under, from the store's own table.
  const platform::Argon2Cost cost = store::PortableHashCost();
  std::uint64_t moves = 0;
  bool ran = true;
  const double portable = MedianSeconds([&] {
    store_testing::OrdinaryMemory memory(cost.memory_kib);
    ran &= store::Argon2idHash(password, salt, cost.passes, memory, out);
    moves = memory.reads + memory.writes;
  });
  const double system = MedianSeconds([&] {
    ran &= platform::Argon2id(password, sizeof password, salt, cost, out, sizeof out);
  });
  const std::string parameters =
      std::to_string(cost.memory_kib) + " KiB, " + std::to_string(cost.passes) + " passes";
  PrintFigure("core's Argon2id, " + parameters + ", median",
              Fixed(portable * 1e3, 1, "ms") + (ran ? "" : " (FAILED)"), "-");
  PrintFigure("  per KiB and pass", Fixed(portable * 1e6 / (cost.memory_kib * cost.passes), 2, "us"), "-");
  PrintFigure("  block moves per check", std::to_string(moves), "-");
  PrintFigure("libsodium's, same parameters (for comparison)", Fixed(system * 1e3, 1, "ms"), "-");
}

}  // namespace bench
