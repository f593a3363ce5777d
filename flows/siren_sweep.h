// The halt siren's tones, made at compile time by the arithmetic that defines
// them, so that no platform needs a coprocessor to play them.
#pragma once

#include <cstdint>

namespace flows {

inline constexpr int kSirenSweepTones = 370;

struct SirenSweep {
  std::uint16_t hertz[kSirenSweepTones] = {};
  bool complete = false;  // the arithmetic gave exactly this many tones
};

namespace siren_detail {

// Nearest integer, ties to even; exact for the siren's values, which stay far
// below the range where a float loses its fraction.
consteval int RoundHalfEven(float value) {
  const int whole = static_cast<int>(value);
  const float fraction = value - static_cast<float>(whole);
  if (fraction > 0.5f) return whole + 1;
  if (fraction < 0.5f) return whole;
  return whole + (whole & 1);
}

consteval float Magnitude(float value) { return value < 0.0f ? -value : value; }

// One rise and fall from 140 Hz to 880 Hz and back. The step is taken in two
// roundings to single precision, which is what gives exactly these tones; a
// constant evaluation rounds every float operation to single precision.
consteval SirenSweep MakeSirenSweep() {
  SirenSweep sweep;
  int count = 0;
  float i = 740.0f;
  while (i >= -740.0f && count < kSirenSweepTones) {
    sweep.hertz[count++] = static_cast<std::uint16_t>(880 - RoundHalfEven(Magnitude(i)));
    i = i - 2.0f / 740.0f;
    i = i - 4.0f;
  }
  sweep.complete = i < -740.0f && count == kSirenSweepTones;
  return sweep;
}

}  // namespace siren_detail

inline constexpr SirenSweep kSirenSweep = siren_detail::MakeSirenSweep();
static_assert(kSirenSweep.complete, "the siren's arithmetic no longer gives 370 tones");

}  // namespace flows
