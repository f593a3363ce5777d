// The console device of the PC: video memory, the BIOS keyboard, the speaker
// and the timer, behind the seam the core draws and reads through.
#pragma once

#include "platform/device.h"
#include "platform/dos/sound.h"
#include "platform/dos/video.h"

namespace platform::dos {

class PcConsole final : public ConsoleDevice {
 public:
  void Open();
  void Close();
  // Keeps the screen as it is until a key is pressed or `timeout_us` has passed;
  // keys typed before are dropped.
  void HoldForReading(std::int64_t timeout_us);

  void Present(const Frame& frame) override;
  void Bell() override;
  void Tone(int hertz, std::int64_t duration_us) override;
  std::size_t ReadInput(std::uint8_t* buffer, std::size_t capacity) override;
  WaitResult Wait(std::int64_t timeout_us) override;
  std::uint32_t TakeTrapPresses() override;
  bool Closed() override { return false; }
  std::int64_t NowMicros() override;
  bool FitsScreen() override { return video_.Fits(); }
  const KeyboardProfile& Keyboard() override { return keyboard_; }
  void CursorAtStart(int& row, int& column) override;

 private:
  VideoScreen video_;
  Speaker speaker_;
  KeyboardProfile keyboard_;
  std::uint32_t trapped_ = 0;  // presses seen while waiting, not yet taken
};


}  // namespace platform::dos
