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
#include "platform/hash_memory.h"
#include "store/argon2id.h"

namespace bench {
namespace {

constexpr int kRuns = 5;
constexpr std::uint32_t kPasses = 2;
constexpr std::uint32_t kKib = 1024;

class OrdinaryMemory final : public platform::HashMemory {
 public:
  explicit OrdinaryMemory(std::uint32_t blocks) : blocks_(blocks) {}
  std::uint32_t Blocks() const override { return static_cast<std::uint32_t>(blocks_.size()); }
  void Read(std::uint32_t index, platform::HashBlock& out) override {
    ++moves;
    out = blocks_[index];
  }
  void Write(std::uint32_t index, const platform::HashBlock& in) override {
    ++moves;
    blocks_[index] = in;
  }
  std::uint64_t moves = 0;

 private:
  std::vector<platform::HashBlock> blocks_;
};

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
  std::uint64_t moves = 0;
  bool ran = true;
  const double portable = MedianSeconds([&] {
    OrdinaryMemory memory(kKib);
    ran &= store::Argon2idHash(password, salt, kPasses, memory, out);
    moves = memory.moves;
  });
  const double system = MedianSeconds([&] {
    ran &= platform::Argon2id(password, sizeof password, salt, {kPasses, kKib}, out, sizeof out);
  });
  const std::string parameters = std::to_string(kKib) + " KiB, " + std::to_string(kPasses) + " passes";
  PrintFigure("core's Argon2id, " + parameters + ", median",
              Fixed(portable * 1e3, 1, "ms") + (ran ? "" : " (FAILED)"), "-");
  PrintFigure("  per KiB and pass", Fixed(portable * 1e6 / (kKib * kPasses), 2, "us"), "-");
  PrintFigure("  block moves per check", std::to_string(moves), "-");
  PrintFigure("libsodium's, same parameters (for comparison)", Fixed(system * 1e3, 1, "ms"), "-");
}

}  // namespace bench
