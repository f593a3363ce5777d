// The terminal line: the controlling terminal on standard input and output, taken
// into raw mode for the run and given back as found; keys read from it (as key
// codes on a virtual console), frames written to it, its size and its hang-up
// followed, and what else changes a virtual console mended.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>

#include "platform/frame.h"
#include "platform/key_names.h"
#include "platform/linux/terminal_output.h"
#include "platform/linux/terminal_profile.h"
#include "platform/linux/virtual_console.h"

namespace platform {

class TerminalLine {
 public:
  // What a sleep on the line ended with.
  enum class Woken { kInput, kClosed, kOther };

  // False when standard input or output is no terminal, or the terminal takes no
  // raw mode; WhyNotOpened then says which.
  bool Open();
  const char* WhyNotOpened() const;
  // Gives the terminal back: cursor shown where the console left it, attributes
  // reset, the modes as we found them, keys typed ahead dropped so that none reach
  // the shell.
  void Restore();
  bool Opened() const { return opened_; }

  // Brings the terminal up to date with the frame and keeps it for repaints.
  void Present(const Frame& frame);
  // Takes what the size and continue signals asked for, repainting the last frame
  // when the terminal's contents are no longer known.
  void FollowSignalsAndRepaint() {
    if (FollowSignals() && presented_) Repaint();
  }
  // Whatever else set the console's modes (a boot splash sets its own), ours are
  // put back before keys are waited for or read.
  void KeepModes();
  std::size_t ReadInput(std::uint8_t* buffer, std::size_t capacity);
  // Sleeps until input, a recorded signal, a change to the console made by
  // something else (mended here), or the monotonic time `wake_us` (negative: no
  // time), `now_us` being the time now.
  Woken Sleep(std::int64_t wake_us, std::int64_t now_us);
  // One write of the whole buffer, as far as the terminal takes it.
  void WriteAll(const std::uint8_t* bytes, std::size_t length);
  // The trapped presses read from a virtual console's key codes since the last call.
  std::uint32_t TakeKeyTraps() { return console_.TakeKeyTraps(); }

  // The terminal hung up, reached end of input, or the program was asked to end.
  bool Closed() const;
  bool FitsScreen();
  const KeyboardProfile& Keyboard() const { return profile_.keyboard; }
  void CursorAtStart(int& row, int& column) const {
    row = start_row_;
    column = start_column_;
  }

 private:
  // Takes what the size and continue signals ask for. True when the terminal's
  // contents are no longer known and must be drawn again.
  bool FollowSignals();
  void Repaint() { Draw(last_frame_); }
  void TakeVirtualConsoleKeyboard();
  void Mend();
  // One write a frame; a frame too costly for the buffer goes out in pieces.
  void Draw(const Frame& frame);
  // True when the size changed.
  bool ReadSize();
  void AskCursorPosition();

  TerminalProfile profile_;
  FrameWriter writer_{profile_};
  VirtualConsole console_;  // changes nothing on another terminal
  bool virtual_console_ = false;  // the screen is centred on a larger one
  termios saved_ = {};
  termios raw_ = {};
  bool no_raw_mode_ = false;  // a terminal, but its modes could not be set
  bool opened_ = false;
  bool hung_up_ = false;
  bool input_ended_ = false;
  bool readable_ = false;  // the last wait saw input
  bool presented_ = false;
  int rows_ = 0;
  int columns_ = 0;
  int start_row_ = 1;
  int start_column_ = 1;
  Frame last_frame_;
  std::uint8_t out_[kMaxFrameBytes];
};

}  // namespace platform
