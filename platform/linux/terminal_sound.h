// The terminal's sound: bells as BEL bytes written to the line, each heard apart
// from the one before, and tones through the output chosen at the first, played
// back to back on the monotonic clock.
#pragma once

#include <cstdint>

#include "platform/linux/bell_queue.h"
#include "platform/linux/monotonic_clock.h"
#include "platform/linux/speaker.h"
#include "platform/linux/terminal_line.h"

namespace platform {

class TerminalSound {
 public:
  // `cancelled` gives up a wait for a tone or a bell (the program is ending).
  TerminalSound(TerminalLine& line, WaitCancelled cancelled) : line_(line), cancelled_(cancelled) {}

  // After the tone still playing. A bell that must wait for the one before it to
  // be heard is sounded by the waits that follow, which go on reading keys.
  void Bell();
  // Bells asked for before the tone sound before it.
  void Tone(int hertz, std::int64_t duration_us);
  // Sounds the waiting bells whose time has come.
  void SoundDueBells();
  // When the next waiting bell is due on the monotonic clock; negative: none waits.
  std::int64_t NextBellDue() const { return bells_.NextDue(tones_.ScheduledEnd()); }
  // At the end: a beep asked for just before it is still heard (when the line
  // was opened), then the tone output is silenced.
  void Finish(bool line_opened);

 private:
  // Waits for every waiting bell and sounds it, unless the program is asked to end.
  void SoundWaitingBells();

  TerminalLine& line_;
  WaitCancelled cancelled_;
  ToneSchedule tones_;
  BellQueue bells_;
  ToneOutput* tone_output_ = nullptr;  // chosen at the first tone
};

}  // namespace platform
