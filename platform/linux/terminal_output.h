// Turns frames of the text screen into the bytes that bring the terminal from what
// it shows to what the frame holds: every sequence from the terminal's profile,
// only cells that differ, attributes only where they change. A screen clear of the
// frame erases the whole display, whatever else wrote to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/linux/cp437.h"
#include "platform/frame.h"
#include "platform/linux/terminal_look.h"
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

  // Bytes that take the terminal over: cursor hidden, autowrap off.
  std::size_t Start(std::uint8_t* out, std::size_t capacity);
  // Bytes that bring the terminal up to date with the frame. Should `capacity` run
  // out, it stops between cells and the next update writes the rest.
  std::size_t Update(const Frame& frame, std::uint8_t* out, std::size_t capacity);
  // Bytes that give the terminal back: cursor shown at the last frame's cursor
  // position, attributes reset, autowrap on.
  std::size_t Finish(std::uint8_t* out, std::size_t capacity);
  // The terminal's contents are no longer known (e.g. after a resize): the next
  // update erases the display when the program owns it, and writes every known
  // cell again.
  void Forget();
  // Something else wrote over this cell (0-based): the next update writes it
  // again, after setting again the modes that writer may have changed.
  void ForgetCell(int row, int column);
  // The terminal's size; nothing is written outside it. 0 when it is not known:
  // the terminal is then taken to be the screen's size. `top` and `left` (0-based)
  // are where the screen's first cell sits in it once the program owns the
  // display; until its first clear the screen starts at the terminal's top left,
  // where the cursor it started at was read.
  void SetSize(int rows, int columns, int top = 0, int left = 0);
  // Where the screen's first cell sits in the terminal now (0-based).
  int Top() const { return top_; }
  int Left() const { return left_; }

 private:
  struct ShownCell {
    std::uint8_t character = 0x20;
    Look look;
    bool known = false;
  };

  void ReadProfile();
  void Place();
  void ClearDisplay(const Frame& frame, TerminalBytes& out);
  void SetModes(TerminalBytes& out);
  void WriteChangedCells(const Frame& frame, TerminalBytes& out);
  bool NeedsWrite(const ShownCell& shown, const Cell& wanted) const;
  bool Writable(int row, int column) const;
  Look EraseLook() const;
  int EraseRun(const Frame& frame, int row, int column) const;
  void EraseCells(const Frame& frame, int row, int column, int count, TerminalBytes& out);
  void WriteCell(const Frame& frame, int row, int column, TerminalBytes& out);
  void MoveTo(const Frame& frame, int row, int column, TerminalBytes& out);
  int WriteThroughCost(const Frame& frame, int row, int column) const;
  bool DrawsUnchanged(const Cell& cell) const;
  void ResetLook(TerminalBytes& out);
  void SetLook(const Look& look, bool blank, TerminalBytes& out);
  void SetLineDrawing(bool on, TerminalBytes& out);
  void ForgetShown();

  const TerminalProfile& profile_;
  TerminalGlyph glyphs_[256];
  Look looks_[256];            // of each attribute byte on this terminal
  std::size_t max_cell_bytes_ = 0;   // the most one cell's bytes can take
  std::size_t max_clear_bytes_ = 0;  // and those of an erase of the display
  bool can_erase_ = false;     // ech erases cells to EraseLook()
  bool uses_line_drawing_ = false;
  bool autowrap_off_ = false;  // rmam was sent and smam gives it back
  ShownCell shown_[kScreenRows][kScreenColumns];  // what the terminal shows
  std::uint32_t clears_ = 0;   // the frame's clear count last drawn
  bool owns_display_ = false;  // a clear was drawn: every cell since is the program's
  bool clear_due_ = false;     // the display is erased before the next cells
  bool scrollback_cleared_ = false;  // once, at the first erase
  bool modes_due_ = false;     // the modes are set again before the next cells
  Look look_;                  // what the terminal's attributes are set to...
  bool look_known_ = false;    // ...when known
  int line_drawing_ = -1;      // 1 in the alternate character set, 0 not, -1 unknown
  int row_ = -1;               // where the terminal's cursor is (0-based); -1 unknown
  int column_ = -1;
  int terminal_rows_ = kScreenRows;  // the terminal's size...
  int terminal_columns_ = kScreenColumns;
  int rows_ = kScreenRows;     // ...and the part of the screen that it shows
  int columns_ = kScreenColumns;
  int top_ = 0;                // the screen's first cell in the terminal...
  int left_ = 0;
  int owned_top_ = 0;          // ...and where it goes once the display is the program's
  int owned_left_ = 0;
  int last_cursor_row_ = 1;    // cursor of the last frame
  int last_cursor_column_ = 1;
};

}  // namespace platform
