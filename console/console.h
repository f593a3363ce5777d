// The console the flows are written against: the text screen, the keyboard, the
// bell and the speaker, with break-key traps served at every step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/keys.h"
#include "console/text_screen.h"
#include "platform/device.h"
#include "platform/sizes.h"

namespace console {

// Microseconds of a length in clock ticks of the PC timer (about 1/18.2 s), worked out
// when the program is built, so that playing a tone needs no floating point.
consteval std::int64_t TicksToMicros(double ticks) {
  constexpr double kMicrosPerTick = 65536.0 * 1'000'000.0 / platform::kPcTimerHertz;
  return static_cast<std::int64_t>(ticks * kMicrosPerTick + 0.5);
}

class Console;
using TrapHandler = void (*)(Console&);

class Console {
 public:
  explicit Console(platform::ConsoleDevice& device);

  void ClearScreen();
  void SetColour(int foreground = kKeep, int background = kKeep);
  void Locate(int row = kKeep, int column = kKeep, int visible = kKeep);
  int CursorRow();
  int CursorColumn();
  void Print(std::string_view text, bool newline);
  void TabTo(int column);
  void Beep();
  // Duration from TicksToMicros.
  void Tone(int hertz, std::int64_t duration_us);

  // Returns at once: an empty key when none is waiting.
  Key PollKey();
  // Sleeps until a key may be waiting (or a trap was served). False when the
  // terminal is gone and no key will ever come.
  bool WaitForKey();
  // The terminal hung up or the program was asked to end (the device's Closed).
  bool Closed();
  // Brings the terminal up to date (done by itself before every wait).
  void Flush();

  // The display behind the screen: whether it can show the 80x25 text screen (the
  // device's FitsScreen), and a direct store of a cell that touches neither cursor
  // nor colour state.
  bool FitsScreen();
  void StoreCell(int row, int column, std::uint8_t character, std::uint8_t attribute);

  // The trap handler runs at the next step boundary after a trapped press.
  void SetTrapHandler(TrapHandler handler) { trap_handler_ = handler; }
  void ServeTraps();

  const TextScreen& Screen() const { return screen_; }

 private:
  bool FillInput();

  platform::ConsoleDevice& device_;
  TextScreen screen_;
  TrapHandler trap_handler_ = nullptr;
  std::uint32_t pending_traps_ = 0;
  std::uint32_t running_traps_ = 0;
  std::uint8_t input_[platform::kInputBytes] = {};
  std::size_t input_length_ = 0;
  std::int64_t input_since_us_ = 0;  // when the oldest undecoded byte arrived
  bool screen_shown_ = false;        // keys are read only once a screen is shown
};

}  // namespace console
