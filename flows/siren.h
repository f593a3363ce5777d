// The halt's siren: one rise and fall of 370 tones, made when the program is built so
// that no machine needs a coprocessor to play it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace flows {

namespace siren_arithmetic {

// Nearest integer, ties to even; exact for the siren's values, which stay far below
// the range where a float loses its fraction.
constexpr int RoundHalfEven(float value) {
  const int whole = static_cast<int>(value);
  const float fraction = value - static_cast<float>(whole);
  if (fraction > 0.5f) return whole + 1;
  if (fraction < 0.5f) return whole;
  return whole + (whole & 1);
}

constexpr float Magnitude(float value) { return value < 0.0f ? -value : value; }

// The sweep in single precision: from 740 down to -740, each step taken in two
// roundings to float, which is what gives exactly these tones. Calls tone(hertz) for
// each and returns how many there were.
template <typename Tone>
constexpr std::size_t Sweep(Tone tone) {
  constexpr float kSmallStep = static_cast<float>(2.0f / 740.0f);
  std::size_t count = 0;
  for (float i = 740.0f; i >= -740.0f;) {
    tone(880 - RoundHalfEven(Magnitude(i)));
    ++count;
    i = static_cast<float>(i - kSmallStep);
    i = static_cast<float>(i - 4.0f);
  }
  return count;
}

constexpr std::size_t kTones = Sweep([](int) {});

constexpr std::array<std::uint16_t, kTones> MakeTable() {
  std::array<std::uint16_t, kTones> table{};
  std::size_t at = 0;
  Sweep([&](int hertz) { table[at++] = static_cast<std::uint16_t>(hertz); });
  return table;
}

}  // namespace siren_arithmetic

// The hertz of each tone in playing order.
inline constexpr std::array<std::uint16_t, siren_arithmetic::kTones> kSirenHertz =
    siren_arithmetic::MakeTable();

// How long each tone sounds, in ticks of the PC timer (console::TicksToMicros).
inline constexpr double kSirenToneTicks = 0.3;

static_assert(kSirenHertz.size() == 370);
static_assert(kSirenHertz.front() == 140 && kSirenHertz[185] == 880);

}  // namespace flows
