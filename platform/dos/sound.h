// The PC speaker: the bell, and tones from channel 2 of the timer through port
// 61h, kept back to back on the timer's clock.
#pragma once

#include <cstdint>

namespace platform::dos {

class Speaker {
 public:
  // Starts the bell as the BIOS sounds it, or keeps it to start once the sound
  // before it and a pause have ended (Service), and returns at once. Only a few
  // are kept: more while they wait are merged into them.
  void Bell();
  // Rings the bells kept, then waits for the tone before to end, starts this one
  // and returns.
  void Tone(int hertz, std::int64_t duration_us, bool (*stop)());
  // Switches the speaker off once the last sound's time is over and starts a
  // kept bell when its turn has come; called often.
  void Service();
  // Silence at once.
  void Off();
  // Rings a break key's two of the bells kept, waits for the sound playing to
  // end, then silence: the program's end.
  void Finish();

 private:
  void WaitForEnd(bool (*stop)());
  void StartBell();
  void PlayWaitingBells(int most);

  std::uint64_t off_at_ = 0;  // timer periods at which the speaker goes off
  std::uint64_t end_ = 0;     // and at which the next sound may start
  bool sounding_ = false;
  int waiting_bells_ = 0;
};

}  // namespace platform::dos
