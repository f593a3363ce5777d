// Memory for the hash beyond the program's 64 KiB segment: conventional memory
// from DOS, else upper memory, else extended memory through the XMS driver, else
// expanded memory through the EMS driver, whichever has it. Blocks are moved with
// segment registers or by a driver, never reached through 32-bit offsets, which a
// real CPU faults on in real mode.
#pragma once

#include <cstdint>

#include "platform/hash_memory.h"

namespace platform::dos {

class FarHashMemory final : public HashMemory {
 public:
  // False when no kind of memory has `blocks` KiB free.
  bool Take(std::uint32_t blocks);
  // Wipes and frees it.
  void Release();

  std::uint32_t Blocks() const override { return blocks_; }
  void Read(std::uint32_t index, HashBlock& out) override;
  void Write(std::uint32_t index, const HashBlock& in) override;
  bool Failed() const override { return failed_; }

 private:
  bool TakeFromDos(std::uint16_t paragraphs, bool upper);
  bool TakeFromXms(std::uint32_t blocks);
  bool TakeFromEms(std::uint32_t blocks);
  // The segment at which the block can be copied: for expanded memory, its page
  // mapped into the page frame first.
  std::uint16_t SegmentOf(std::uint32_t index);

  std::uint32_t blocks_ = 0;
  std::uint16_t xms_handle_ = 0;    // nonzero: the blocks are in extended memory
  std::uint16_t ems_handle_ = 0;    // nonzero: in expanded memory, seen through ems_frame_
  std::uint16_t ems_frame_ = 0;
  std::uint16_t dos_segment_ = 0;   // nonzero: in conventional or upper memory
  bool failed_ = false;             // a driver refused a move or a mapping
};

}  // namespace platform::dos
