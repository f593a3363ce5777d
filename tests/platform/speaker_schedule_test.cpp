// The tone schedule against the monotonic clock: tones follow each other without
// drift, a tone after a pause starts when asked, and an ending program stops the
// wait.
#include <signal.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <cmath>
#include <vector>

#include "platform/linux/monotonic_clock.h"
#include "platform/linux/speaker.h"

namespace {

using platform::MonotonicMicros;
using platform::ToneSchedule;

// The siren's tone: 0.3 ticks of the PC timer.
const std::int64_t kSirenToneUs = std::llround(0.3 * 65536.0 / 1'193'182.0 * 1e6);

// Silence that notes when each tone was started and for when.
class RecordingOutput final : public platform::ToneOutput {
 public:
  struct Started {
    int hertz;
    std::int64_t start_us;
    std::int64_t called_at_us;
  };
  void Start(int hertz, std::int64_t start_us, std::int64_t duration_us) override {
    started.push_back({hertz, start_us, MonotonicMicros()});
    platform::SilentToneOutput().Start(hertz, start_us, duration_us);
  }
  void Stop() override {}
  std::vector<Started> started;
};

// With time passed in: however early or late (up to a clock tick) the caller asks,
// every tone starts where the one before it ends, so the sweep lasts exactly its
// tones; a caller later than that pauses the siren.
TEST(ToneScheduleTest, TheSirenPlaysBackToBackWithoutDrift) {
  RecordingOutput output;
  ToneSchedule schedule;
  constexpr int kTones = 370;
  const std::int64_t lateness_us[] = {-5'000, 0, 1'000, 20'000, 54'000};
  std::int64_t asked_us = 1'000'000;
  for (int i = 0; i < kTones; ++i) {
    const std::int64_t start_us = schedule.StartFor(asked_us);
    schedule.Start(output, 140 + i, start_us, kSirenToneUs);  // an early caller slept until then
    asked_us = schedule.ScheduledEnd() + lateness_us[i % std::size(lateness_us)];
  }
  ASSERT_EQ(output.started.size(), static_cast<std::size_t>(kTones));
  EXPECT_EQ(schedule.ScheduledEnd() - output.started.front().start_us, kTones * kSirenToneUs);
  for (int i = 1; i < kTones; ++i) {
    EXPECT_EQ(output.started[i].start_us, output.started[i - 1].start_us + kSirenToneUs) << "tone " << i;
  }
  const std::int64_t paused_us = schedule.ScheduledEnd() + 200'000;
  EXPECT_EQ(schedule.StartFor(paused_us), paused_us) << "a real pause starts the next tone when asked";
}

// On the real clock the wait for a tone's end never returns early and no tone
// starts before the one before it has ended; how late a loaded machine wakes up is
// the benchmark's.
TEST(ToneScheduleTest, TheRealClockNeverStartsAToneEarly) {
  RecordingOutput output;
  ToneSchedule schedule;
  constexpr int kTones = 370;
  const std::int64_t begin_us = MonotonicMicros();
  for (int i = 0; i < kTones; ++i) schedule.Play(output, 140 + i, kSirenToneUs, nullptr);
  ASSERT_TRUE(schedule.WaitForEnd(nullptr));
  EXPECT_GE(MonotonicMicros() - begin_us, kTones * kSirenToneUs);
  ASSERT_EQ(output.started.size(), static_cast<std::size_t>(kTones));
  for (int i = 1; i < kTones; ++i) {
    const auto& tone = output.started[i];
    EXPECT_GE(tone.start_us, output.started[i - 1].start_us + kSirenToneUs) << "tone " << i;
    EXPECT_GE(tone.called_at_us, tone.start_us) << "tone " << i << " started before the last one ended";
  }
}

// After a pause the next tone starts when it is asked for, not in the past.
TEST(ToneScheduleTest, AToneAfterAPauseStartsNow) {
  RecordingOutput output;
  ToneSchedule schedule;
  schedule.Play(output, 440, 20'000, nullptr);
  ASSERT_TRUE(schedule.WaitForEnd(nullptr));
  timespec pause = {0, 100'000'000};  // longer than a caller's hold-up
  nanosleep(&pause, nullptr);
  const std::int64_t asked_us = MonotonicMicros();
  schedule.Play(output, 880, 20'000, nullptr);
  ASSERT_EQ(output.started.size(), 2u);
  EXPECT_GE(output.started[1].start_us, asked_us);
  EXPECT_EQ(schedule.ScheduledEnd(), output.started[1].start_us + 20'000);
}

std::atomic<bool> ending{false};
void MarkEnding(int) { ending = true; }
bool Ending() { return ending; }

// A signal that asks us to end cuts the wait for the tone before short; the
// waiting tone is not started.
TEST(ToneScheduleTest, AnEndingProgramStopsTheWait) {
  struct sigaction action = {};
  action.sa_handler = MarkEnding;
  ASSERT_EQ(sigaction(SIGALRM, &action, nullptr), 0);
  RecordingOutput output;
  ToneSchedule schedule;
  schedule.Play(output, 440, 30'000'000, &Ending);
  itimerval timer = {};
  timer.it_value.tv_usec = 100'000;
  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
  const std::int64_t before_us = MonotonicMicros();
  schedule.Play(output, 880, 1'000, &Ending);
  EXPECT_LT(MonotonicMicros() - before_us, 15'000'000) << "waited for the whole tone";
  EXPECT_EQ(output.started.size(), 1u);
  EXPECT_FALSE(schedule.WaitForEnd(&Ending));
  signal(SIGALRM, SIG_DFL);
}

}  // namespace
