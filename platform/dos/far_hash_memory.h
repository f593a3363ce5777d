// Memory for the hash beyond the program's 64 KiB segment: conventional memory
// from DOS, else extended memory through the XMS driver where one is loaded.
// Blocks are moved with segment registers or by the driver, never reached
// through 32-bit offsets, which a real CPU faults on in real mode.
#pragma once

#include <cstdint>

#include "platform/hash_memory.h"

namespace platform::dos {

class FarHashMemory final : public HashMemory {
 public:
  // False when neither kind of memory has `blocks` KiB free.
  bool Take(std::uint32_t blocks);
  // Wipes and frees it.
  void Release();

  std::uint32_t Blocks() const override { return blocks_; }
  void Read(std::uint32_t index, HashBlock& out) override;
  void Write(std::uint32_t index, const HashBlock& in) override;

 private:
  std::uint32_t blocks_ = 0;
  std::uint16_t xms_handle_ = 0;    // nonzero: the blocks are in extended memory
  std::uint16_t dos_segment_ = 0;   // nonzero: they are in conventional memory
};

}  // namespace platform::dos
