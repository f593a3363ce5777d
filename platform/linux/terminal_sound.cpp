/*
 * Bells and tones share one timeline: bells are timed against the scheduled end of the tones, and
 * a new tone first waits for the queued bells.
 */
#include "platform/linux/terminal_sound.h"

#include <unistd.h>

namespace platform {
namespace {

constexpr std::uint8_t kBell = 0x07;

}  // namespace

void TerminalSound::Bell() {
  if (!tones_.WaitForEnd(cancelled_)) return;
  if (bells_.Ask(MonotonicMicros(), tones_.ScheduledEnd())) line_.WriteAll(&kBell, 1);
}

void TerminalSound::Tone(int hertz, std::int64_t duration_us) {
  SoundWaitingBells();
  if (tone_output_ == nullptr) tone_output_ = &ChooseToneOutput(STDIN_FILENO);
  tones_.Play(*tone_output_, hertz, duration_us, cancelled_);
}

void TerminalSound::SoundDueBells() {
  while (bells_.TakeDue(MonotonicMicros(), tones_.ScheduledEnd())) line_.WriteAll(&kBell, 1);
}

void TerminalSound::Finish(bool line_opened) {
  if (line_opened) {
    bells_.KeepForTheEnd();
    SoundWaitingBells();
  }
  // Still reached when the wait for bells was cancelled; null means no tone was played.
  if (tone_output_ != nullptr) tone_output_->Stop();
}

void TerminalSound::SoundWaitingBells() {
  // Asked anew each round, as sounding a bell changes what is due next.
  for (std::int64_t due = NextBellDue(); due >= 0; due = NextBellDue()) {
    if (!SleepUntil(due, cancelled_)) return;
    SoundDueBells();
  }
}

}  // namespace platform
