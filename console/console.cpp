#include "console/console.h"

#include <cstring>

namespace console {

namespace {

// A lone Escape is told from the start of a key sequence by a pause of this length.
constexpr std::int64_t kEscapePauseUs = 75'000;

}  // namespace

Console::Console(platform::ConsoleDevice& device) : device_(device) {
  int row = 1;
  int column = 1;
  device_.CursorAtStart(row, column);
  screen_.StartCursorAt(row, column);
}

void Console::ClearScreen() {
  ServeTraps();
  screen_.ClearScreen();
}

void Console::SetColour(int foreground, int background) {
  ServeTraps();
  screen_.SetColour(foreground, background);
}

void Console::Locate(int row, int column, int visible) {
  ServeTraps();
  screen_.Locate(row, column, visible);
}

int Console::CursorRow() {
  ServeTraps();
  return screen_.CursorRow();
}

int Console::CursorColumn() {
  ServeTraps();
  return screen_.CursorColumn();
}

void Console::Print(std::string_view text, bool newline) {
  ServeTraps();
  screen_.Print(text, newline);
}

void Console::TabTo(int column) {
  ServeTraps();
  screen_.TabTo(column);
}

void Console::Beep() {
  ServeTraps();
  device_.Bell();
}

void Console::Tone(int hertz, std::int64_t duration_us) {
  ServeTraps();
  Flush();  // the tone may wait for the one before it
  device_.Tone(hertz, duration_us);
}

bool Console::FitsScreen() {
  ServeTraps();
  return device_.FitsScreen();
}

void Console::StoreCell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
  screen_.StoreCell(row, column, character, attribute);
}

void Console::Flush() {
  device_.Present(screen_.Frame());
  screen_shown_ = true;
}

bool Console::Closed() { return device_.Closed(); }

bool Console::FillInput() {
  const std::size_t before = input_length_;
  input_length_ += device_.ReadInput(input_ + input_length_, sizeof input_ - input_length_);
  if (before == 0 && input_length_ > 0) input_since_us_ = device_.NowMicros();
  return input_length_ > before;
}

Key Console::PollKey() {
  ServeTraps();
  // A key answers what the screen shows: none is read before the first screen is
  // out, and the device drops what was typed before that.
  if (!screen_shown_) Flush();
  for (;;) {
    FillInput();
    const bool paused = device_.NowMicros() - input_since_us_ >= kEscapePauseUs;
    const DecodeResult result =
        DecodeKey({input_, input_length_}, !paused && input_length_ < sizeof input_, device_.Keyboard());
    if (result.status != DecodeStatus::kKey) return Key{};
    std::memmove(input_, input_ + result.consumed, input_length_ - result.consumed);
    input_length_ -= result.consumed;
    if (input_length_ > 0) input_since_us_ = device_.NowMicros();
    const DecodedKey& decoded = result.key;
    if (decoded.name == platform::KeyName::kPageUp && decoded.modifiers == kCtrl) {
      pending_traps_ |= 1u << platform::kTrapCtrlPageUp;
      ServeTraps();
      continue;  // a trapped key never reaches the caller
    }
    return decoded.key;
  }
}

bool Console::WaitForKey() {
  ServeTraps();
  Flush();
  if (device_.Closed()) return false;
  if (input_length_ > 0) {
    // Part of a sequence is waiting: give the rest until the escape pause ends.
    const std::int64_t left = kEscapePauseUs - (device_.NowMicros() - input_since_us_);
    if (left > 0) device_.Wait(left);
  } else if (device_.Wait(-1) == platform::WaitResult::kClosed) {
    return false;
  }
  ServeTraps();
  return !device_.Closed();
}

void Console::ServeTraps() {
  pending_traps_ |= device_.TakeTrapPresses();
  // A trap whose handler is running is held; it runs again once that handler returns.
  while (const std::uint32_t ready = pending_traps_ & ~running_traps_) {
    const std::uint32_t trap = ready & (~ready + 1);  // lowest pending trap
    pending_traps_ &= ~trap;
    if (trap_handler_ == nullptr) continue;
    running_traps_ |= trap;
    trap_handler_(*this);
    running_traps_ &= ~trap;
    pending_traps_ |= device_.TakeTrapPresses();
  }
}

}  // namespace console
