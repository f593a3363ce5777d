// The clock the terminal's waits and the tones keep time by (CLOCK_MONOTONIC),
// and sleeping by it.
#pragma once

#include <cstdint>

namespace platform {

// The monotonic clock, in microseconds.
std::int64_t MonotonicMicros();

// Asked while waiting for a tone to end; true gives up the wait (the program is
// ending).
using WaitCancelled = bool (*)();

// Sleeps until the monotonic time `wake_us`; signals do not cut it short. False
// when the wait was cancelled.
bool SleepUntil(std::int64_t wake_us, WaitCancelled cancelled);

}  // namespace platform
