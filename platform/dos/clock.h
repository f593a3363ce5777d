// Time on the PC: the BIOS tick count (18.2 a second, kept by the timer
// interrupt) refined by the count of the timer's channel 0 (1.193182 MHz).
#pragma once

#include <cstdint>

#include "platform/device.h"

namespace platform::dos {

inline constexpr std::uint32_t kTimerHertz = kPcTimerHertz;
// The timer's command port, for channel 0 (the clock) and channel 2 (the speaker).
inline constexpr std::uint16_t kTimerCommand = 0x43;
// Timer periods in one tick: channel 0 runs through 65536 of them.
inline constexpr std::uint32_t kPeriodsPerTick = 65536;

// Periods of the timer since the program started; never goes back, also over
// midnight, when the BIOS count starts again from zero.
std::uint64_t TimerPeriods();

// The same in microseconds.
std::int64_t MicrosSinceStart();

// The raw count of channel 0 and the BIOS tick count, for mixing into salts.
std::uint16_t TimerCount();
std::uint32_t BiosTicks();

// Waits until `periods` (a TimerPeriods value) has come, the processor halted
// between timer interrupts and the poll cut short when `stop` says so.
void WaitUntil(std::uint64_t periods, bool (*stop)());

}  // namespace platform::dos
