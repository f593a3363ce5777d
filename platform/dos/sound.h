// The PC speaker: the bell, and tones from channel 2 of the timer through port
// 61h, kept back to back on the timer's clock.
#pragma once

#include <cstdint>

namespace platform::dos {

class Speaker {
 public:
  // Waits for the tone playing to end, then rings the bell as the BIOS does and
  // leaves a pause behind it, so that two bells are heard as two.
  void Bell(bool (*stop)());
  // Waits for the tone before to end, then starts this one and returns.
  void Tone(int hertz, std::int64_t duration_us, bool (*stop)());
  // Switches the speaker off once the last tone's time is over; called often.
  void Service();
  // Silence at once.
  void Off();

 private:
  void WaitForEnd(bool (*stop)());

  std::uint64_t end_ = 0;  // timer periods at which the last tone ends
  bool sounding_ = false;
};

}  // namespace platform::dos
