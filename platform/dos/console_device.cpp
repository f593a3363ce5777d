#include "platform/dos/console_device.h"

#include "platform/dos/break_keys.h"
#include "platform/dos/clock.h"
#include "platform/dos/real_mode.h"
#include "platform/dos/salt_pool.h"

namespace platform::dos {

namespace {

// INT 16h, the keyboard of 101/102 keys: whether a key waits, and reading it.
bool KeyWaiting() {
  Registers r;
  r.ax = 0x1100;
  Interrupt<0x16>(r);
  return !r.zero;
}

std::uint16_t ReadKey() {
  Registers r;
  r.ax = 0x1000;
  Interrupt<0x16>(r);
  return r.ax;
}

// The BIOS's keyboard buffer: the offsets of its head and tail in the data area.
constexpr std::uint16_t kKeyBufferHead = 0x001A;
constexpr std::uint16_t kKeyBufferTail = 0x001C;

// Halts until the next interrupt unless a key or a trapped press already waits.
// Both are looked at with interrupts off, and STI lets no interrupt in before
// the instruction after it, so a key that comes after the look wakes the HLT
// instead of waiting behind it for the next timer tick.
void HaltUnlessSomethingWaits() {
  asm volatile("cli" : : : "memory");
  const bool waiting = ReadFarWord(kBiosDataSegment, kKeyBufferHead) != ReadFarWord(kBiosDataSegment, kKeyBufferTail) ||
                       TrappedPressesWaiting();
  if (waiting) {
    asm volatile("sti" : : : "memory");
  } else {
    asm volatile("sti\n\thlt" : : : "memory");
  }
}

// Under a multitasker (Windows, OS/2, a DPMI host) INT 2Fh function 1680h gives
// the time slice back; plain DOS leaves AL as it was, and the processor halts
// until the next interrupt instead.
void Idle() {
  Registers r;
  r.ax = 0x1680;
  Interrupt<0x2F>(r);
  if (r.al() != 0) HaltUnlessSomethingWaits();
}

}  // namespace

void PcConsole::Open() {
  video_.Open();
  keyboard_.bios_pairs = true;
}

void PcConsole::Close() {
  speaker_.Finish();
  video_.Close();
}

void PcConsole::Present(const Frame& frame) {
  speaker_.Service();
  video_.Present(frame);
}

void PcConsole::Bell() { speaker_.Bell(); }

void PcConsole::Tone(int hertz, std::int64_t duration_us) { speaker_.Tone(hertz, duration_us, nullptr); }

// One key a call, as the entry asks for it: what is typed ahead waits in the
// BIOS's own buffer, never in one of the program's.
std::size_t PcConsole::ReadInput(std::uint8_t* buffer, std::size_t capacity) {
  speaker_.Service();
  while (capacity >= 2 && KeyWaiting()) {
    const std::uint16_t key = ReadKey();
    // Ctrl+Break leaves an empty key behind; it is no key.
    if (key == 0) continue;
    NoteSaltEvent();
    // As the BIOS gives it, E0h of the cursor block included: the key decoder reads the pair.
    buffer[0] = static_cast<std::uint8_t>(key);
    buffer[1] = static_cast<std::uint8_t>(key >> 8);
    return 2;
  }
  return 0;
}

WaitResult PcConsole::Wait(std::int64_t timeout_us) {
  const std::int64_t deadline = timeout_us < 0 ? -1 : NowMicros() + timeout_us;
  for (;;) {
    speaker_.Service();
    if (KeyWaiting()) return WaitResult::kInput;
    trapped_ |= TakeTrappedPresses();
    if (trapped_ != 0) return WaitResult::kTrap;
    if (deadline >= 0 && NowMicros() >= deadline) return WaitResult::kTimeout;
    Idle();
  }
}

void PcConsole::HoldForReading(std::int64_t timeout_us) {
  while (KeyWaiting()) ReadKey();
  const std::int64_t deadline = NowMicros() + timeout_us;
  for (std::int64_t left = timeout_us; left > 0; left = deadline - NowMicros()) {
    const WaitResult woke = Wait(left);
    if (woke == WaitResult::kInput) {
      ReadKey();
      return;
    }
    TakeTrapPresses();  // a break key is no key to go on with
  }
}

std::uint32_t PcConsole::TakeTrapPresses() {
  const std::uint32_t presses = trapped_ | TakeTrappedPresses();
  trapped_ = 0;
  return presses;
}

std::int64_t PcConsole::NowMicros() { return MicrosSinceStart(); }

void PcConsole::CursorAtStart(int& row, int& column) {
  row = video_.StartRow();
  column = video_.StartColumn();
}

}  // namespace platform::dos
