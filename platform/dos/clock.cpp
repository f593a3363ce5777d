#include "platform/dos/clock.h"

#include "platform/dos/real_mode.h"

namespace platform::dos {

namespace {

constexpr std::uint16_t kTickCount = 0x006C;        // in the BIOS data area, a dword
constexpr std::uint32_t kTicksPerDay = 0x1800B0;    // where the BIOS count starts again
constexpr std::uint16_t kTimerChannel0 = 0x40;
constexpr std::uint8_t kReadBackChannel0 = 0xC2;     // latch status and count of channel 0
constexpr std::uint8_t kOutputHigh = 0x80;           // status: the channel's output
constexpr std::uint16_t kInterruptController = 0x20;
constexpr std::uint8_t kReadRequests = 0x0A;         // OCW3: next read gives the request register
constexpr std::uint8_t kTimerRequest = 0x01;

std::uint32_t last_ticks = 0;
std::uint64_t day_offset = 0;  // ticks of the days the count went round
bool started = false;
std::uint64_t start_periods = 0;

std::uint32_t ReadTicks() {
  return ReadFarWord(kBiosDataSegment, kTickCount) |
         (static_cast<std::uint32_t>(ReadFarWord(kBiosDataSegment, kTickCount + 2)) << 16);
}

struct TimerState {
  std::uint32_t ticks;
  std::uint32_t phase;  // periods since the last tick, 0..65535
};

// Channel 0 runs in mode 3: it counts down by two, twice per tick, the output
// high in the first half and low in the second. The tick count and the channel
// are read with interrupts off; a tick that is due but not yet counted shows as
// a timer request the controller holds.
TimerState ReadTimer() {
  InterruptsHeld held;
  OutPort(kTimerCommand, kReadBackChannel0);
  const std::uint8_t status = InPort(kTimerChannel0);
  const std::uint8_t low = InPort(kTimerChannel0);
  const std::uint8_t high = InPort(kTimerChannel0);
  std::uint32_t count = low | (static_cast<std::uint32_t>(high) << 8);
  if (count == 0) count = 65536;  // the reload value, 0 standing for 65536
  const std::uint32_t down = (65536u - count) / 2;
  std::uint32_t phase = (status & kOutputHigh) ? down : 32768u + down;
  OutPort(kInterruptController, kReadRequests);
  const bool tick_due = (InPort(kInterruptController) & kTimerRequest) != 0;
  std::uint32_t ticks = ReadTicks();
  if (tick_due && phase < 32768u) ++ticks;
  if (phase > 65535u) phase = 65535u;
  return {ticks, phase};
}

}  // namespace

std::uint16_t TimerCount() {
  InterruptsHeld held;
  OutPort(kTimerCommand, 0x00);  // latch channel 0
  const std::uint8_t low = InPort(kTimerChannel0);
  const std::uint8_t high = InPort(kTimerChannel0);
  return static_cast<std::uint16_t>(low | (high << 8));
}

std::uint32_t BiosTicks() { return ReadTicks(); }

std::uint64_t TimerPeriods() {
  const TimerState now = ReadTimer();
  if (started && now.ticks < last_ticks) day_offset += kTicksPerDay;
  last_ticks = now.ticks;
  const std::uint64_t periods = (day_offset + now.ticks) * kPeriodsPerTick + now.phase;
  if (!started) {
    started = true;
    start_periods = periods;
  }
  static std::uint64_t latest = 0;
  // Two reads within one tick may disagree by the tick the BIOS has not yet
  // counted; time never goes back for that.
  if (periods > latest) latest = periods;
  return latest - start_periods;
}

std::int64_t MicrosSinceStart() {
  const std::uint64_t periods = TimerPeriods();
  // 64-bit division needs the compiler's runtime, which the program has not:
  // whole ticks are 54925.4 us, the rest of a tick scaled in 32 bits.
  const auto ticks = static_cast<std::uint32_t>(periods >> 16);
  const auto phase = static_cast<std::uint32_t>(periods & 0xFFFF);
  static_assert(65'536'000'000ull / kTimerHertz == 54925 && 655'360'000'000ull / kTimerHertz % 10 == 4);
  return static_cast<std::int64_t>(ticks) * 54925 + (ticks / 10) * 4 + ((phase * 54925u) >> 16);
}

void WaitUntil(std::uint64_t periods, bool (*stop)()) {
  for (;;) {
    // One reading a pass: a second one could be past the end, and the distance
    // to it would wrap round and halt for a whole tick.
    const std::uint64_t now = TimerPeriods();
    if (now >= periods) return;
    if (stop != nullptr && stop()) return;
    // Within the last tick the wait polls: the timer interrupt would come late.
    if (periods - now > kPeriodsPerTick) HaltUntilInterrupt();
  }
}

}  // namespace platform::dos
