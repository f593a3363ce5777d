// Tones, scheduled on the monotonic clock so that consecutive ones play back to
// back without drift: through the PC speaker of a Linux virtual console, else the
// sound card, else silently with the same timing.
#pragma once

#include <cstdint>

#include "platform/linux/monotonic_clock.h"

namespace platform {

class ToneOutput {
 public:
  // Sounds `hertz` from `start_us` (on the monotonic clock, now or just past) for
  // `duration_us`. The schedule calls it at the tone's start and returns at once.
  virtual void Start(int hertz, std::int64_t start_us, std::int64_t duration_us) = 0;
  // Silences the output at once and gives the device back.
  virtual void Stop() = 0;

 protected:
  ~ToneOutput() = default;
};

// Keeps time only.
ToneOutput& SilentToneOutput();
// The speaker behind `fd` when it is a Linux virtual console whose speaker the
// kernel lets us sound; null otherwise.
ToneOutput* OpenConsoleSpeaker(int fd);
// The sound card's PCM named by TGWGUARD_PCM ("default" when unset); null when it
// cannot be opened. Never prints, even when the sound library has complaints.
ToneOutput* OpenSoundCard();
// The first of the speaker of `terminal_fd`, the sound card and silence that works.
ToneOutput& ChooseToneOutput(int terminal_fd);

// When the tones play. A tone starts where the one before it is scheduled to end,
// not where the wait for that end happened to wake, so a run of tones keeps time.
class ToneSchedule {
 public:
  // Waits until the previous tone has ended, then starts this one and returns.
  // Nothing is started when the wait was cancelled.
  void Play(ToneOutput& output, int hertz, std::int64_t duration_us, WaitCancelled cancelled);
  // When a tone asked for at `now_us` starts: where the last one ends, when the
  // caller is early or only about a clock tick late; otherwise at once. Pure.
  std::int64_t StartFor(std::int64_t now_us) const;
  // Starts a tone at `start_us` (from StartFor, once that time has come).
  void Start(ToneOutput& output, int hertz, std::int64_t start_us, std::int64_t duration_us);
  // Waits until the last tone has ended. False when the wait was cancelled.
  bool WaitForEnd(WaitCancelled cancelled);
  // Monotonic time at which the last tone started ends.
  std::int64_t ScheduledEnd() const { return end_us_; }

 private:
  std::int64_t end_us_ = 0;
};

}  // namespace platform
