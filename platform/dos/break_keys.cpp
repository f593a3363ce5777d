#include "platform/dos/break_keys.h"

#include "platform/device.h"
#include "platform/dos/real_mode.h"

extern "C" {
void KeyboardEntry();
void DoNothingEntry();
void CriticalErrorEntry();
// Where the keyboard entry goes on with a press it does not catch (offset, segment).
std::uint16_t PreviousKeyboardVector[2];
std::uint8_t KeyboardInterrupt();
}

namespace platform::dos {

namespace {

constexpr std::uint8_t kKeyboardVector = 0x09;
constexpr std::uint8_t kCtrlBreakVector = 0x1B;
constexpr std::uint8_t kCtrlCVector = 0x23;
constexpr std::uint8_t kCriticalErrorVector = 0x24;
constexpr std::uint16_t kKeyboardData = 0x60;
constexpr std::uint16_t kKeyboardFlags = 0x0017;  // BIOS data area
constexpr std::uint16_t kKeyboardFlags3 = 0x0096;  // bit 1: last code was E0h, bit 0: E1h
constexpr std::uint8_t kLastCodeWasPrefix = 0x03;
constexpr std::uint8_t kRelease = 0x80;
constexpr std::uint8_t kPrefixE0 = 0xE0;
constexpr std::uint8_t kPrefixE1 = 0xE1;

// The keyboard flags compared: either Shift, Ctrl, Alt, Num Lock and Caps Lock
// on; the Scroll Lock and Insert toggles are not.
constexpr std::uint8_t kComparedFlags = 0x6F;
constexpr std::uint8_t kCtrlOnly = 0x04;

struct Trap {
  std::uint8_t scan;
  bool prefixed;  // arrives after E0h or E1h
  TrapId id;
};

constexpr Trap kTraps[] = {
    {0x49, true, kTrapCtrlPageUp},     // Page Up of the cursor block
    {0x46, false, kTrapQuitKey},       // Scroll Lock: Ctrl+Break on an 84-key keyboard
    {0x2E, false, kTrapInterruptKey},  // C
};

volatile std::uint32_t trapped = 0;
volatile bool after_prefix = false;

struct Vector {
  std::uint16_t offset = 0;
  std::uint16_t segment = 0;
};

Vector saved_ctrl_break;
Vector saved_ctrl_c;
Vector saved_critical_error;
std::uint8_t saved_break_check = 0;
bool taken = false;

Vector GetVector(std::uint8_t vector) {
  Registers r;
  r.ax = static_cast<std::uint16_t>(0x3500 | vector);
  InterruptWithEs<0x21>(r);
  return {r.bx, r.es};
}

void SetVector(std::uint8_t vector, Vector to) {
  Registers r;
  r.ax = static_cast<std::uint16_t>(0x2500 | vector);
  r.dx = to.offset;
  // DS:DX names the handler; DS is switched only around the call.
  asm volatile(
      "pushw %%ds\n\t"
      "movw %[segment], %%ds\n\t"
      "int $0x21\n\t"
      "popw %%ds"
      :
      : "a"(r.ax), "d"(r.dx), [segment] "r"(to.segment)
      : "memory");
}

Vector Own(void (*entry)()) {
  return {static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(entry)), ProgramSegment()};
}

}  // namespace

void TakeBreakKeys() {
  if (taken) return;
  Registers r;
  r.ax = 0x3300;  // get the break check
  Interrupt<0x21>(r);
  saved_break_check = static_cast<std::uint8_t>(r.dx);
  r = {};
  r.ax = 0x3301;  // and set it off
  r.dx = 0;
  Interrupt<0x21>(r);

  const Vector keyboard = GetVector(kKeyboardVector);
  PreviousKeyboardVector[0] = keyboard.offset;
  PreviousKeyboardVector[1] = keyboard.segment;
  saved_ctrl_break = GetVector(kCtrlBreakVector);
  saved_ctrl_c = GetVector(kCtrlCVector);
  saved_critical_error = GetVector(kCriticalErrorVector);
  SetVector(kCtrlBreakVector, Own(DoNothingEntry));
  SetVector(kCtrlCVector, Own(DoNothingEntry));
  SetVector(kCriticalErrorVector, Own(CriticalErrorEntry));
  SetVector(kKeyboardVector, Own(KeyboardEntry));
  taken = true;
}

void RestoreBreakKeys() {
  if (!taken) return;
  SetVector(kKeyboardVector, {PreviousKeyboardVector[0], PreviousKeyboardVector[1]});
  SetVector(kCtrlBreakVector, saved_ctrl_break);
  SetVector(kCtrlCVector, saved_ctrl_c);
  SetVector(kCriticalErrorVector, saved_critical_error);
  Registers r;
  r.ax = 0x3301;
  r.dx = saved_break_check;
  Interrupt<0x21>(r);
  taken = false;
}

std::uint32_t TakeTrappedPresses() {
  InterruptsHeld held;
  const std::uint32_t presses = trapped;
  trapped = 0;
  return presses;
}

bool TrappedPressesWaiting() { return trapped != 0; }

}  // namespace platform::dos

// Called by the keyboard entry with interrupts off. The scan code is only
// looked at: the BIOS reads it again from the port when the press goes on.
extern "C" std::uint8_t KeyboardInterrupt() {
  using namespace platform::dos;
  const std::uint8_t code = InPort(kKeyboardData);
  if (code == kPrefixE0 || code == kPrefixE1) {
    after_prefix = true;
    return 0;
  }
  const bool prefixed = after_prefix;
  after_prefix = false;
  if (code & kRelease) return 0;
  const std::uint8_t flags = ReadFarByte(kBiosDataSegment, kKeyboardFlags);
  if ((flags & kComparedFlags) != kCtrlOnly) return 0;
  for (const Trap& trap : kTraps) {
    if (trap.scan == code && trap.prefixed == prefixed) {
      trapped = trapped | (1u << trap.id);
      // The BIOS has seen the prefix, not the key: it must not take the next
      // code (Ctrl's release, say) as prefixed.
      if (prefixed) {
        const std::uint8_t flags3 = ReadFarByte(kBiosDataSegment, kKeyboardFlags3);
        WriteFarByte(kBiosDataSegment, kKeyboardFlags3, flags3 & static_cast<std::uint8_t>(~kLastCodeWasPrefix));
      }
      return 1;
    }
  }
  return 0;
}
