// Memory for the password hash's blocks, lent by the platform: on a small machine the
// blocks live beyond the program's own memory, so the core never holds a pointer into
// them and moves one block at a time.
#pragma once

#include <cstdint>

namespace platform {

struct HashBlock {
  std::uint64_t words[128];  // 1 KiB
};

// Memory for the hash's blocks, which the core reads and writes one at a time.
class HashMemory {
 public:
  virtual std::uint32_t Blocks() const = 0;  // how many 1 KiB blocks
  virtual void Read(std::uint32_t index, HashBlock& out) = 0;
  virtual void Write(std::uint32_t index, const HashBlock& in) = 0;
  // Whether a move went wrong since the memory was lent (a driver refused it): what
  // was hashed in it is then not to be trusted.
  virtual bool Failed() const = 0;

 protected:
  ~HashMemory() = default;
};

}  // namespace platform
