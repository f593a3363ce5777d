// When bells sound, with time passed in: one that follows another waits until the
// first has been heard, none sounds over a tone, and a flood cannot pile up
// without end.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/linux/bell_queue.h"

namespace {

using platform::BellQueue;
using platform::kBellSpacingUs;

constexpr std::int64_t kMs = 1000;

// Asks for bells at the given times and lets the clock run in 1 ms steps to
// `until_us`; returns when each bell sounded.
std::vector<std::int64_t> Sounded(const std::vector<std::int64_t>& asked, std::int64_t tones_end_us,
                                  std::int64_t until_us) {
  BellQueue bells;
  std::vector<std::int64_t> sounded;
  std::size_t next = 0;
  for (std::int64_t now = 0; now <= until_us; now += kMs) {
    while (bells.TakeDue(now, tones_end_us)) sounded.push_back(now);
    for (; next < asked.size() && asked[next] <= now; ++next) {
      if (bells.Ask(now, tones_end_us)) sounded.push_back(now);
    }
  }
  return sounded;
}

struct BellCase {
  const char* name;
  std::vector<std::int64_t> asked;
  std::int64_t tones_end_us;
  std::vector<std::int64_t> sounded;
};

TEST(BellQueue, SpacesBellsSoEachIsHeard) {
  const BellCase cases[] = {
      {"OneAloneAtOnce", {10 * kMs}, 0, {10 * kMs}},
      {"TwoTogether", {0, 0}, 0, {0, kBellSpacingUs}},
      {"ThreeTogether", {0, 0, 0}, 0, {0, kBellSpacingUs, 2 * kBellSpacingUs}},
      {"SecondSoonAfter", {0, 100 * kMs}, 0, {0, kBellSpacingUs}},
      {"SecondLongAfter", {0, 400 * kMs}, 0, {0, 400 * kMs}},
      {"AfterATone", {0, 0}, 500 * kMs, {500 * kMs, 500 * kMs + kBellSpacingUs}},
  };
  for (const BellCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Sounded(c.asked, c.tones_end_us, 2000 * kMs), c.sounded);
  }
}

TEST(BellQueue, MergesAFloodIntoTheBellsAlreadyWaiting) {
  BellQueue bells;
  EXPECT_TRUE(bells.Ask(0, 0));
  for (int i = 0; i < 100'000; ++i) EXPECT_FALSE(bells.Ask(0, 0));
  EXPECT_EQ(bells.Waiting(), platform::kMaxWaitingBells);
  EXPECT_EQ(bells.NextDue(0), kBellSpacingUs);
  EXPECT_FALSE(bells.TakeDue(kBellSpacingUs - 1, 0)) << "not before its time";
  EXPECT_TRUE(bells.TakeDue(kBellSpacingUs, 0));
  EXPECT_FALSE(bells.TakeDue(kBellSpacingUs, 0)) << "one at a time";
  EXPECT_EQ(bells.NextDue(0), 2 * kBellSpacingUs);
}

TEST(BellQueue, KeepsOnlyABreakKeysTwoForTheEnd) {
  const struct {
    int waiting;
    int kept;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {platform::kMaxWaitingBells, 2}};
  for (const auto& c : cases) {
    BellQueue bells;
    EXPECT_TRUE(bells.Ask(0, 0));
    for (int i = 0; i < c.waiting; ++i) bells.Ask(0, 0);
    bells.KeepForTheEnd();
    EXPECT_EQ(bells.Waiting(), c.kept) << c.waiting << " waiting";
  }
}

}  // namespace
