// Turns frames of the text screen into the bytes that bring the terminal from what
// it shows to what the frame holds: only cells that differ, attributes only where
// they change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/frame.h"
#include "platform/terminal_profile.h"

namespace platform {

// Enough for a whole screen of changed cells in the costliest encoding.
inline constexpr std::size_t kMaxFrameBytes = 64 * 1024;

class FrameWriter {
 public:
  explicit FrameWriter(const TerminalProfile& profile);

  // Bytes that take the terminal over: cursor hidden.
  std::size_t Start(std::uint8_t* out, std::size_t capacity);
  // Bytes that bring the terminal up to date with the frame.
  std::size_t Update(const Frame& frame, std::uint8_t* out, std::size_t capacity);
  // Bytes that give the terminal back: cursor shown at the last frame's cursor
  // position, attributes reset.
  std::size_t Finish(std::uint8_t* out, std::size_t capacity);
  // The terminal's contents are no longer known (e.g. after a resize): the next
  // update writes every known cell again.
  void Forget();

 private:
  const TerminalProfile& profile_;
  Frame shown_;                // what the terminal shows, as far as we wrote it
  bool shown_valid_[kScreenRows][kScreenColumns] = {};
  int attribute_ = -1;         // attribute the terminal is set to; -1 unknown
  int row_ = -1;               // where the terminal's cursor is; -1 unknown
  int column_ = -1;
  int last_cursor_row_ = 1;    // cursor of the last frame
  int last_cursor_column_ = 1;
};

}  // namespace platform
