// The DOS speaker's arithmetic on the host: the divisor of each of the siren's
// tones and the length of each in timer periods, which the DOSBox test cannot
// measure exactly on a busy machine (its capture stretches).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "console/console.h"
#include "flows/siren.h"
#include "platform/dos/speaker_arithmetic.h"

namespace {

using platform::dos::speaker::PeriodsIn;
using platform::dos::speaker::ToneDivisor;

double PitchOf(std::uint16_t divisor) { return 1'193'182.0 / divisor; }

// Each tone sounds within a thousandth of its pitch, and a higher tone always has
// a smaller divisor: the sweep keeps its order from 140 Hz up to 880 Hz and down.
TEST(SpeakerArithmetic, EachSirenToneHasTheDivisorOfItsPitchInTheSweepsOrder) {
  for (std::size_t i = 0; i < flows::kSirenHertz.size(); ++i) {
    const int hertz = flows::kSirenHertz[i];
    EXPECT_NEAR(PitchOf(ToneDivisor(hertz)), hertz, hertz / 1000.0) << "tone " << i;
    if (i == 0) continue;
    const int before = flows::kSirenHertz[i - 1];
    if (hertz > before) {
      EXPECT_LT(ToneDivisor(hertz), ToneDivisor(before)) << "tone " << i;
    }
    if (hertz < before) {
      EXPECT_GT(ToneDivisor(hertz), ToneDivisor(before)) << "tone " << i;
    }
  }
  EXPECT_EQ(ToneDivisor(140), 8522);
  EXPECT_EQ(ToneDivisor(880), 1355);
}

// Below 37 Hz the divisor would not fit channel 2's 16 bits: such a pitch is played
// at 37 Hz, never at the high pitch a wrapped divisor would give.
TEST(SpeakerArithmetic, PitchesTooLowForTheTimerPlayAt37Hertz) {
  for (const int hertz : {36, 18, 1, 0, -5}) EXPECT_EQ(ToneDivisor(hertz), ToneDivisor(37)) << hertz << " Hz";
  EXPECT_EQ(ToneDivisor(37), 32248);
}

// A tone's length in periods of the 1.193182 MHz timer, to within one period.
TEST(SpeakerArithmetic, LengthsAreTimerPeriods) {
  constexpr std::int64_t kToneUs = console::TicksToMicros(flows::kSirenToneTicks);
  EXPECT_NEAR(static_cast<double>(PeriodsIn(kToneUs)), 0.3 * 65536, 1.0) << "0.3 ticks a siren tone";
  EXPECT_EQ(PeriodsIn(1'000'000), 1'193'182u);
  EXPECT_EQ(PeriodsIn(1), 1u);
  EXPECT_EQ(PeriodsIn(0), 0u);
  EXPECT_EQ(PeriodsIn(-1), 0u);
  EXPECT_EQ(PeriodsIn(60'000'000), PeriodsIn(20'000'000)) << "held at 20 s";
  for (const std::int64_t us : {999, 12'345, 499'999, 7'654'321, 19'999'999}) {
    EXPECT_NEAR(static_cast<double>(PeriodsIn(us)), us * 1.193182, 1.0) << us << " us";
  }
}

}  // namespace
