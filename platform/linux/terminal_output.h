// Turns frames of the text screen into the bytes that bring the terminal from what
// it shows to what the frame holds: only cells that differ, attributes only where
// they change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/linux/cp437.h"
#include "platform/frame.h"
#include "platform/linux/terminal_profile.h"

namespace platform {

class TerminalBytes;

// Enough for a whole screen of changed cells as the screens draw them; a frame
// that needs more (every cell in another attribute) is completed by the next update.
inline constexpr std::size_t kMaxFrameBytes = 64 * 1024;

class FrameWriter {
 public:
  // The profile is read again by Start, so it may be loaded after construction.
  explicit FrameWriter(const TerminalProfile& profile);
  // The writer keeps a reference: a temporary profile would not outlive it.
  explicit FrameWriter(TerminalProfile&& profile) = delete;

  // Bytes that take the terminal over: cursor hidden.
  std::size_t Start(std::uint8_t* out, std::size_t capacity);
  // Bytes that bring the terminal up to date with the frame. Should `capacity` run
  // out, it stops between cells and the next update writes the rest.
  std::size_t Update(const Frame& frame, std::uint8_t* out, std::size_t capacity);
  // Bytes that give the terminal back: cursor shown at the last frame's cursor
  // position, attributes reset.
  std::size_t Finish(std::uint8_t* out, std::size_t capacity);
  // The terminal's contents are no longer known (e.g. after a resize): the next
  // update writes every known cell again.
  void Forget();

 private:
  void ReadProfile();
  void WriteChangedCells(const Frame& frame, TerminalBytes& out);
  bool NeedsWrite(const Cell& shown, const Cell& wanted) const;
  int EraseRun(const Frame& frame, int row, int column) const;
  void EraseCells(const Frame& frame, int row, int column, int count, TerminalBytes& out);
  void WriteCell(const Frame& frame, int row, int column, TerminalBytes& out);
  void MoveTo(const Frame& frame, int row, int column, TerminalBytes& out);
  int WriteThroughCost(const Frame& frame, int row, int column) const;
  bool DrawsUnchanged(const Cell& cell) const;
  void SetAttributeFor(std::uint8_t attribute, bool blank, TerminalBytes& out);
  void SetLineDrawing(bool on, TerminalBytes& out);

  const TerminalProfile& profile_;
  TerminalGlyph glyphs_[256];
  bool full_sgr_ = true;       // every attribute change resets and sets all
  bool can_erase_ = false;     // ECH erases to the current background
  bool uses_line_drawing_ = false;
  Frame shown_;                // what the terminal shows; `known` false where we don't know
  int attribute_ = -1;         // attribute the terminal is set to; -1 unknown
  int line_drawing_ = -1;      // 1 in the alternate character set, 0 not, -1 unknown
  int row_ = -1;               // where the terminal's cursor is (0-based); -1 unknown
  int column_ = -1;
  int last_cursor_row_ = 1;    // cursor of the last frame
  int last_cursor_column_ = 1;
};

}  // namespace platform
