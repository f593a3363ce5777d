// The PC as real-mode code sees it: software interrupts with their registers,
// I/O ports, and memory outside the program's own segment. Every helper leaves
// DS and ES as it found them (equal to the program's segment), which the
// compiled code relies on.
#pragma once

#include <cstdint>

namespace platform::dos {

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  std::uint16_t es = 0;     // passed in and returned only by InterruptWithEs
  bool carry = false;       // set on return when the service reports an error
  bool zero = false;        // the zero flag on return, for the services that answer in it

  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
};

// INT n with the registers given; they hold what the service returned. BP is
// saved around the call: some BIOSes do not keep it.
template <std::uint8_t kVector>
inline void Interrupt(Registers& r) {
  std::uint8_t carry;
  std::uint8_t zero;
  asm volatile(
      "pushl %%ebp\n\t"
      "int %[vector]\n\t"
      "popl %%ebp\n\t"
      "setc %[carry]\n\t"
      "setz %[zero]"
      : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di), [carry] "=qm"(carry),
        [zero] "=qm"(zero)
      : [vector] "i"(kVector)
      : "memory", "cc");
  r.carry = carry != 0;
  r.zero = zero != 0;
}

// ES for InterruptWithEs, held where the asm reaches it by address: operands on
// the stack would move with the pushes around the call.
inline std::uint16_t interrupt_es = 0;

// As Interrupt, for the services that take or return a segment in ES.
template <std::uint8_t kVector>
inline void InterruptWithEs(Registers& r) {
  std::uint8_t carry;
  interrupt_es = r.es;
  asm volatile(
      "pushl %%ebp\n\t"
      "pushw %%es\n\t"
      "movw %[es], %%es\n\t"
      "int %[vector]\n\t"
      "movw %%es, %[es]\n\t"
      "popw %%es\n\t"
      "popl %%ebp\n\t"
      "setc %[carry]"
      : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di), [carry] "=qm"(carry),
        [es] "+m"(interrupt_es)
      : [vector] "i"(kVector)
      : "memory", "cc");
  r.es = interrupt_es;
  r.carry = carry != 0;
}

inline std::uint8_t InPort(std::uint16_t port) {
  std::uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

inline void OutPort(std::uint16_t port, std::uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

inline std::uint16_t ReadFarWord(std::uint16_t segment, std::uint16_t offset) {
  std::uint16_t value;
  asm volatile(
      "pushw %%es\n\t"
      "movw %1, %%es\n\t"
      "movw %%es:(%2), %0\n\t"
      "popw %%es"
      : "=r"(value)
      : "r"(segment), "b"(offset)
      : "memory");
  return value;
}

inline std::uint8_t ReadFarByte(std::uint16_t segment, std::uint16_t offset) {
  std::uint8_t value;
  asm volatile(
      "pushw %%es\n\t"
      "movw %1, %%es\n\t"
      "movb %%es:(%2), %0\n\t"
      "popw %%es"
      : "=q"(value)
      : "r"(segment), "b"(offset)
      : "memory");
  return value;
}

inline void WriteFarByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
  asm volatile(
      "pushw %%es\n\t"
      "movw %0, %%es\n\t"
      "movb %2, %%es:(%1)\n\t"
      "popw %%es"
      :
      : "r"(segment), "b"(offset), "q"(value)
      : "memory");
}

inline void WriteFarWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
  asm volatile(
      "pushw %%es\n\t"
      "movw %0, %%es\n\t"
      "movw %2, %%es:(%1)\n\t"
      "popw %%es"
      :
      : "r"(segment), "b"(offset), "r"(value)
      : "memory");
}

// The BIOS data area: tick count, keyboard flags, video state.
inline constexpr std::uint16_t kBiosDataSegment = 0x0040;

// The program's own segment (CS = DS = ES = SS).
inline std::uint16_t ProgramSegment() {
  std::uint16_t segment;
  asm volatile("movw %%ds, %0" : "=r"(segment));
  return segment;
}

// Interrupts off for a few instructions; gives back the flag as it was.
class InterruptsHeld {
 public:
  InterruptsHeld() { asm volatile("pushfl\n\tpopl %0\n\tcli" : "=r"(flags_) : : "memory"); }
  ~InterruptsHeld() {
    if (flags_ & 0x200) asm volatile("sti" : : : "memory");
  }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  std::uint32_t flags_;
};

// Waits with the processor halted until the next interrupt (the timer's at the
// latest, 18.2 times a second), so an emulator or a virtual machine idles.
inline void HaltUntilInterrupt() { asm volatile("sti\n\thlt" : : : "memory"); }

}  // namespace platform::dos
