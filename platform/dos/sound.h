// The PC speaker: the bell, and tones from channel 2 of the timer through port
// 61h, kept back to back on the timer's clock.
#pragma once

#include <cstdint>

namespace platform::dos {

class Speaker {
 public:
  // Waits for a tone or bell still playing to end, then starts the bell as the
  // BIOS sounds it and returns. A pause follows it before the next sound starts,
  // so that two bells are heard as two.
  void Bell(bool (*stop)());
  // Waits for the tone before to end, then starts this one and returns.
  void Tone(int hertz, std::int64_t duration_us, bool (*stop)());
  // Switches the speaker off once the last tone's time is over; called often.
  void Service();
  // Silence at once.
  void Off();
  // Waits for the sound playing to end, then silence: the program's end.
  void Finish();

 private:
  void WaitForEnd(bool (*stop)());

  std::uint64_t off_at_ = 0;  // timer periods at which the speaker goes off
  std::uint64_t end_ = 0;     // and at which the next sound may start
  bool sounding_ = false;
};

}  // namespace platform::dos
