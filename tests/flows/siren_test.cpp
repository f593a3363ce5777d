// The siren's table, made when the program is built, against the same sweep worked
// out while running in single precision, as the halt once played it.
#include "flows/siren.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "console/console.h"

namespace {

// 880 - |i| to the nearest (ties to even), i from 740 down by 2/740 and then by 4,
// each rounded to single precision; `volatile` keeps every rounding where it is written.
std::vector<int> SweepWhileRunning() {
  std::vector<int> hertz;
  volatile float i = 740.0f;
  while (i >= -740.0f) {
    hertz.push_back(880 - static_cast<int>(std::nearbyint(std::fabs(i))));
    i = i - 2.0f / 740.0f;
    i = i - 4.0f;
  }
  return hertz;
}

TEST(SirenTable, HoldsTheSweepOfSinglePrecisionArithmetic) {
  const std::vector<int> expected = SweepWhileRunning();
  ASSERT_EQ(flows::kSirenHertz.size(), expected.size());
  for (std::size_t tone = 0; tone < expected.size(); ++tone) {
    EXPECT_EQ(flows::kSirenHertz[tone], expected[tone]) << "tone " << tone;
  }
}

TEST(SirenTable, ToneLengthIsThreeTenthsOfATimerTick) {
  // 0.3 x 65536 / 1193182 s = 16477.6 us.
  EXPECT_EQ(console::TicksToMicros(0.3), 16478);
  EXPECT_EQ(console::TicksToMicros(1.0), 54925);
}

}  // namespace
