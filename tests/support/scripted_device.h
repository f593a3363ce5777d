// A console device driven by a script of keys, with a clock of its own, that
// records every bell, tone and frame. For testing flows against the console model.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device.h"

namespace testing_support {

struct DeviceEvent {
  enum Kind { kBell, kTone, kPresent } kind;
  int hertz = 0;
  std::int64_t duration_us = 0;
  std::int64_t at_us = 0;  // device clock when it happened
};

class ScriptedDevice final : public platform::ConsoleDevice {
 public:
  // Queues bytes as the keyboard would send them.
  ScriptedDevice& Type(std::string_view bytes);
  // Queues a trapped press; it is reported once the bytes before it were read.
  ScriptedDevice& PressTrap(platform::TrapId trap);

  void Present(const platform::Frame& frame) override;
  void Bell() override;
  void Tone(int hertz, std::int64_t duration_us) override;
  std::size_t ReadInput(std::uint8_t* buffer, std::size_t capacity) override;
  platform::WaitResult Wait(std::int64_t timeout_us) override;
  std::uint32_t TakeTrapPresses() override;
  bool Closed() override { return closed_; }
  std::int64_t NowMicros() override { return now_us_; }
  bool FitsScreen() override { return fits_screen; }
  const platform::KeyboardProfile& Keyboard() override { return keyboard; }
  void CursorAtStart(int& row, int& column) override {
    row = start_row;
    column = start_column;
  }

  int Bells() const;
  std::vector<DeviceEvent> Tones() const;
  // True once the script ran out and the console was told the terminal is gone.
  bool ScriptExhausted() const { return closed_; }
  void Close() { closed_ = true; }

  bool fits_screen = true;
  int start_row = 1;
  int start_column = 1;
  platform::KeyboardProfile keyboard;
  std::vector<DeviceEvent> events;
  platform::Frame last_frame;
  // Tones after which the device reports the terminal gone (ends an endless halt).
  int close_after_tones = -1;

 private:
  struct Step {
    std::string bytes;
    int trap = -1;
  };
  std::deque<Step> script_;
  std::int64_t now_us_ = 1'000'000;
  std::int64_t tone_end_us_ = 0;
  bool closed_ = false;
};

}  // namespace testing_support
