// Hash memory in ordinary memory, for the tests and the benchmark: it also counts how
// the hash uses it, every move (each a copy from far memory on a small machine), any
// index out of range and any read of a block never written.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/hash_memory.h"

namespace store_testing {

class OrdinaryMemory final : public platform::HashMemory {
 public:
  explicit OrdinaryMemory(std::uint32_t blocks) : blocks_(blocks), written_(blocks) {}

  std::uint32_t Blocks() const override { return static_cast<std::uint32_t>(blocks_.size()); }
  void Read(std::uint32_t index, platform::HashBlock& out) override {
    ++reads;
    if (reads == fail_at_read) failed = true;
    if (index >= blocks_.size()) {
      ++out_of_range;
      return;
    }
    if (!written_[index]) ++unwritten_reads;
    out = blocks_[index];
  }
  void Write(std::uint32_t index, const platform::HashBlock& in) override {
    ++writes;
    if (index >= blocks_.size()) {
      ++out_of_range;
      return;
    }
    written_[index] = true;
    blocks_[index] = in;
  }
  bool Failed() const override { return failed; }
  // Zeros every block, as a platform does before it takes the memory back.
  void Wipe() {
    for (platform::HashBlock& block : blocks_) std::fill(std::begin(block.words), std::end(block.words), 0);
  }

  std::uint64_t reads = 0;
  std::uint64_t writes = 0;
  std::uint64_t out_of_range = 0;
  std::uint64_t unwritten_reads = 0;
  // As a driver that refuses a move: from this read on, Failed() (0: never).
  std::uint64_t fail_at_read = 0;
  bool failed = false;

 private:
  std::vector<platform::HashBlock> blocks_;
  std::vector<bool> written_;
};

}  // namespace store_testing
