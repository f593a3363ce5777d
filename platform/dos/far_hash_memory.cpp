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


}  // namespace

// Conventional memory first, which every PC has; extended memory only when DOS
// has too little free, and only where an XMS driver is loaded.
bool FarHashMemory::Take(std::uint32_t blocks) {
  Release();
  if (blocks == 0 || blocks > 0xFFFF) return false;
  if (blocks * kParagraphsPerBlock <= 0xFFFF) {
    Registers r;
    r.ax = 0x4800;
    r.bx = static_cast<std::uint16_t>(blocks * kParagraphsPerBlock);
    Interrupt<0x21>(r);
    if (!r.carry) {
      dos_segment_ = r.ax;
      blocks_ = blocks;
      return true;
    }
  }
  if (!FindXms()) return false;
  const XmsResult allocated = CallXms(0x0900, static_cast<std::uint16_t>(blocks), nullptr);
  if (allocated.ax != 1) return false;
  xms_handle_ = allocated.dx;
  blocks_ = blocks;
  return true;
}

void FarHashMemory::Release() {
  if (blocks_ == 0) return;
  const HashBlock zero{};
  for (std::uint32_t i = 0; i < blocks_; ++i) Write(i, zero);
  if (xms_handle_ != 0) {
    CallXms(0x0A00, xms_handle_, nullptr);
  } else {
    Registers r;
    r.es = dos_segment_;
    r.ax = 0x4900;
    InterruptWithEs<0x21>(r);
  }
  xms_handle_ = 0;
  dos_segment_ = 0;
  blocks_ = 0;
}

void FarHashMemory::Read(std::uint32_t index, HashBlock& out) {
  if (xms_handle_ != 0) {
    const XmsMove move{kBlockBytes, xms_handle_, index * kBlockBytes, 0, Near(&out)};
    CallXms(0x0B00, 0, &move);
    return;
  }
  CopyFromFar(static_cast<std::uint16_t>(dos_segment_ + index * kParagraphsPerBlock), &out, kBlockBytes / 2);
}

void FarHashMemory::Write(std::uint32_t index, const HashBlock& in) {
  if (xms_handle_ != 0) {
    const XmsMove move{kBlockBytes, 0, Near(&in), xms_handle_, index * kBlockBytes};
    CallXms(0x0B00, 0, &move);
    return;
  }
  CopyToFar(static_cast<std::uint16_t>(dos_segment_ + index * kParagraphsPerBlock), &in, kBlockBytes / 2);
}

}  // namespace platform::dos
