#include "platform/linux/monotonic_clock.h"

#include <time.h>

#include <cerrno>

namespace platform {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;

timespec ToTimespec(std::int64_t micros) {
  return {static_cast<time_t>(micros / kMicrosPerSecond),
          static_cast<long>((micros % kMicrosPerSecond) * 1000)};
}

}  // namespace

std::int64_t MonotonicMicros() {
  timespec now = {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kMicrosPerSecond + now.tv_nsec / 1000;
}

// Sleeps until the monotonic time `wake_us`. Signals cut the sleep short; it goes
// on unless the wait was cancelled meanwhile.
bool SleepUntil(std::int64_t wake_us, WaitCancelled cancelled) {
  const timespec wake = ToTimespec(wake_us);
  for (;;) {
    if (cancelled != nullptr && cancelled()) return false;
    const int result = ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
    if (result == 0) return true;
    if (result != EINTR) return MonotonicMicros() >= wake_us;
  }
}

}  // namespace platform
