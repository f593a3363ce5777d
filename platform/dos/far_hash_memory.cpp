#include "platform/dos/far_hash_memory.h"

#include "platform/dos/real_mode.h"

namespace platform::dos {

namespace {

constexpr std::uint16_t kBlockBytes = sizeof(HashBlock);
constexpr std::uint16_t kParagraphsPerBlock = kBlockBytes / 16;

// The XMS driver's entry (offset, segment), asked of INT 2Fh once.
std::uint16_t xms_entry[2] = {0, 0};
bool xms_asked = false;

bool FindXms() {
  if (xms_asked) return xms_entry[1] != 0;
  xms_asked = true;
  Registers r;
  r.ax = 0x4300;
  Interrupt<0x2F>(r);
  if (r.al() != 0x80) return false;
  r = {};
  r.ax = 0x4310;
  InterruptWithEs<0x2F>(r);
  xms_entry[0] = r.bx;
  xms_entry[1] = r.es;
  return xms_entry[1] != 0;
}

struct XmsResult {
  std::uint16_t ax;
  std::uint16_t dx;
};

// A call of the driver with AX, DX and DS:SI as given. The driver may use the
// 32-bit registers: all but the results are taken as lost, BP is kept.
XmsResult CallXms(std::uint16_t ax, std::uint16_t dx, const void* si) {
  std::uint32_t eax = ax;
  std::uint32_t edx = dx;
  std::uint32_t esi = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(si));
  asm volatile(
      "pushl %%ebp\n\t"
      "lcallw *%[entry]\n\t"
      "popl %%ebp"
      : "+a"(eax), "+d"(edx), "+S"(esi)
      : [entry] "m"(xms_entry)
      : "ebx", "ecx", "edi", "memory", "cc");
  return {static_cast<std::uint16_t>(eax), static_cast<std::uint16_t>(edx)};
}

// The driver's move: handle 0 names conventional memory by segment:offset.
struct [[gnu::packed]] XmsMove {
  std::uint32_t length;
  std::uint16_t source_handle;
  std::uint32_t source_offset;
  std::uint16_t target_handle;
  std::uint32_t target_offset;
};

std::uint32_t Near(const void* pointer) {
  return (static_cast<std::uint32_t>(ProgramSegment()) << 16) |
         static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Copies words between the program's segment and another with rep movsw.
void CopyFromFar(std::uint16_t segment, void* to, std::uint16_t words) {
  asm volatile(
      "pushw %%ds\n\t"
      "movw %[segment], %%ds\n\t"
      "xorw %%si, %%si\n\t"
      "cld\n\t"
      "rep movsw\n\t"
      "popw %%ds"
      : "+D"(to), "+c"(words)
      : [segment] "r"(segment)
      : "esi", "memory");
}

void CopyToFar(std::uint16_t segment, const void* from, std::uint16_t words) {
  asm volatile(
      "pushw %%es\n\t"
      "movw %[segment], %%es\n\t"
      "xorw %%di, %%di\n\t"
      "cld\n\t"
      "rep movsw\n\t"
      "popw %%es"
      : "+S"(from), "+c"(words)
      : [segment] "r"(segment)
      : "edi", "memory");
}

// DOS's allocation strategy and whether upper memory is linked in, for a
// request from upper memory only, given back as they were.
constexpr std::uint16_t kUpperOnlyFirstFit = 0x40;

// INT 21h and INT 67h with AX, BX and DX as given: what they returned. One call
// each keeps the many requests below small.
[[gnu::noinline]] Registers CallDos(std::uint16_t ax, std::uint16_t bx = 0) {
  Registers r;
  r.ax = ax;
  r.bx = bx;
  Interrupt<0x21>(r);
  return r;
}

[[gnu::noinline]] Registers CallEms(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t dx = 0) {
  Registers r;
  r.ax = ax;
  r.bx = bx;
  r.dx = dx;
  Interrupt<0x67>(r);
  return r;
}

bool AllocateDos(std::uint16_t paragraphs, std::uint16_t& segment) {
  const Registers r = CallDos(0x4800, paragraphs);
  if (r.carry) return false;
  segment = r.ax;
  return true;
}

// The expanded memory manager's page frame, where one is loaded: its interrupt
// vector points into a driver whose device name is EMMXXXX0.
constexpr char kEmsName[] = "EMMXXXX0";
constexpr std::uint16_t kEmsNameOffset = 0x0A;
constexpr std::uint16_t kEmsPageBlocks = 16;  // 16 KiB pages

bool FindEms(std::uint16_t& frame) {
  Registers r;
  r.ax = 0x3567;
  InterruptWithEs<0x21>(r);
  if (r.es == 0) return false;
  for (std::size_t i = 0; i + 1 < sizeof kEmsName; ++i) {
    if (ReadFarByte(r.es, static_cast<std::uint16_t>(kEmsNameOffset + i)) != static_cast<std::uint8_t>(kEmsName[i])) {
      return false;
    }
  }
  const Registers page_frame = CallEms(0x4100);
  frame = page_frame.bx;
  return page_frame.ah() == 0;
}

}  // namespace

bool FarHashMemory::TakeFromDos(std::uint16_t paragraphs, bool upper) {
  if (!upper) return AllocateDos(paragraphs, dos_segment_);
  const std::uint16_t strategy = CallDos(0x5800).ax;
  const std::uint16_t linked = CallDos(0x5802).al();
  if (CallDos(0x5803, 1).carry) return false;  // DOS before 5, or no upper memory
  CallDos(0x5801, kUpperOnlyFirstFit);
  const bool taken = AllocateDos(paragraphs, dos_segment_);
  CallDos(0x5801, strategy);
  CallDos(0x5803, linked);
  return taken;
}

bool FarHashMemory::TakeFromXms(std::uint32_t blocks) {
  if (!FindXms()) return false;
  const XmsResult allocated = CallXms(0x0900, static_cast<std::uint16_t>(blocks), nullptr);
  if (allocated.ax != 1) return false;
  xms_handle_ = allocated.dx;
  return true;
}

bool FarHashMemory::TakeFromEms(std::uint32_t blocks) {
  std::uint16_t frame = 0;
  if (!FindEms(frame)) return false;
  const Registers r = CallEms(0x4300, static_cast<std::uint16_t>((blocks + kEmsPageBlocks - 1) / kEmsPageBlocks));
  if (r.ah() != 0) return false;
  ems_handle_ = r.dx;
  ems_frame_ = frame;
  return true;
}

// Conventional memory first, which every PC has, then upper memory, extended
// memory and expanded memory, each only where DOS or a driver offers it.
bool FarHashMemory::Take(std::uint32_t blocks) {
  Release();
  if (blocks == 0 || blocks > 0xFFFF) return false;
  const std::uint32_t paragraphs = blocks * kParagraphsPerBlock;
  const bool fits_dos = paragraphs <= 0xFFFF;
  const auto dos_paragraphs = static_cast<std::uint16_t>(paragraphs);
  if ((fits_dos && (TakeFromDos(dos_paragraphs, false) || TakeFromDos(dos_paragraphs, true))) ||
      TakeFromXms(blocks) || TakeFromEms(blocks)) {
    blocks_ = blocks;
    failed_ = false;
    return true;
  }
  return false;
}

void FarHashMemory::Release() {
  if (blocks_ == 0) return;
  const HashBlock zero{};
  for (std::uint32_t i = 0; i < blocks_; ++i) Write(i, zero);
  if (xms_handle_ != 0) {
    CallXms(0x0A00, xms_handle_, nullptr);
  } else if (ems_handle_ != 0) {
    CallEms(0x4500, 0, ems_handle_);
  } else {
    Registers r;
    r.es = dos_segment_;
    r.ax = 0x4900;
    InterruptWithEs<0x21>(r);
  }
  xms_handle_ = 0;
  ems_handle_ = 0;
  dos_segment_ = 0;
  blocks_ = 0;
}

std::uint16_t FarHashMemory::SegmentOf(std::uint32_t index) {
  if (ems_handle_ == 0) return static_cast<std::uint16_t>(dos_segment_ + index * kParagraphsPerBlock);
  // Into physical page 0.
  if (CallEms(0x4400, static_cast<std::uint16_t>(index / kEmsPageBlocks), ems_handle_).ah() != 0) failed_ = true;
  return static_cast<std::uint16_t>(ems_frame_ + (index % kEmsPageBlocks) * kParagraphsPerBlock);
}

// The driver answers a move with AX 1; anything else leaves the block as it was.
void FarHashMemory::Read(std::uint32_t index, HashBlock& out) {
  if (xms_handle_ != 0) {
    const XmsMove move{kBlockBytes, xms_handle_, index * kBlockBytes, 0, Near(&out)};
    if (CallXms(0x0B00, 0, &move).ax != 1) failed_ = true;
    return;
  }
  CopyFromFar(SegmentOf(index), &out, kBlockBytes / 2);
}

void FarHashMemory::Write(std::uint32_t index, const HashBlock& in) {
  if (xms_handle_ != 0) {
    const XmsMove move{kBlockBytes, 0, Near(&in), xms_handle_, index * kBlockBytes};
    if (CallXms(0x0B00, 0, &move).ax != 1) failed_ = true;
    return;
  }
  CopyToFar(SegmentOf(index), &in, kBlockBytes / 2);
}

}  // namespace platform::dos
