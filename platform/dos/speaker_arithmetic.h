// The speaker's arithmetic apart from its hardware, so that the host can test it:
// channel 2's divisor for a pitch, and the timer periods in a length of time. In
// 32-bit steps: 64-bit division would need the compiler's runtime.
#pragma once

#include <cstdint>

#include "platform/device.h"

namespace platform::dos::speaker {

inline constexpr std::uint32_t kTimerHertz = kPcTimerHertz;
// The lowest pitch whose divisor still fits channel 2's 16 bits; lower ones are
// played at this pitch.
inline constexpr int kLowestHertz = 37;
// The longest length: far beyond any the program plays, short enough for the
// 32-bit arithmetic below.
inline constexpr std::int64_t kLongestUs = 20'000'000;

// Channel 2's divisor for a tone: the timer's 1,193,182 Hz over the pitch.
constexpr std::uint16_t ToneDivisor(int hertz) {
  if (hertz < kLowestHertz) hertz = kLowestHertz;
  return static_cast<std::uint16_t>(kTimerHertz / static_cast<std::uint32_t>(hertz));
}

// Periods of the timer in `micros`, 1.193182 per microsecond, to within one.
constexpr std::uint64_t PeriodsIn(std::int64_t micros) {
  if (micros <= 0) return 0;
  if (micros > kLongestUs) micros = kLongestUs;
  const auto us = static_cast<std::uint32_t>(micros);
  static_assert(kTimerHertz == 1'000'000 + 193'182);
  // One rounding down at the end: at 20 s the sum still fits 32 bits.
  return us + ((us / 1000) * 193182u + (us % 1000) * 193182u / 1000u) / 1000u;
}

}  // namespace platform::dos::speaker
