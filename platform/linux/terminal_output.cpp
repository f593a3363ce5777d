#include "platform/linux/terminal_output.h"

#include <cstring>

#include "platform/linux/terminal_bytes.h"

namespace platform {
namespace {

// A parameter larger than any the screen needs, for the longest form of a sequence.
constexpr int kLargest = 999;
constexpr int kMaxGlyphBytes = 4;

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }
int Smaller(int a, int b) { return a < b ? a : b; }


}  // namespace

FrameWriter::FrameWriter(const TerminalProfile& profile) : profile_(profile) { ReadProfile(); }

void FrameWriter::ReadProfile() {
  for (int byte = 0; byte < 256; ++byte) {
    glyphs_[byte] = GlyphFor(profile_, static_cast<std::uint8_t>(byte));
    looks_[byte] = LookOf(static_cast<std::uint8_t>(byte), profile_.colours);
  }
  can_erase_ = profile_.sequences.erase_characters.Present();
  uses_line_drawing_ = profile_.glyphs == GlyphMode::kLineDrawing;
  if (!uses_line_drawing_) line_drawing_ = 0;
  // The most one cell can take: a move (or the cells written through instead,
  // which are shorter), every attribute and colour, a character set switch, an
  // erase and the move after it, and the glyph.
  const TerminalSequences& s = profile_.sequences;
  int colours = 0;
  for (int colour = 0; colour < 16; ++colour) {
    const int cost = CapabilityCost(s.foreground_colour, colour) +
                     CapabilityCost(s.background_colour, colour);
    if (cost > colours) colours = cost;
  }
  const int cell = 2 * CapabilityCost(s.move_to, kLargest, kLargest) +
                   CapabilityCost(s.reset_attributes) + CapabilityCost(s.bold) +
                   CapabilityCost(s.reverse) + CapabilityCost(s.blink) + colours +
                   CapabilityCost(s.enter_line_drawing) + CapabilityCost(s.exit_line_drawing) +
                   CapabilityCost(s.erase_characters, kLargest) +
                   CapabilityCost(s.forward, kLargest) + kMaxGlyphBytes;
  max_cell_bytes_ = static_cast<std::size_t>(cell);
  max_clear_bytes_ = static_cast<std::size_t>(
      cell + CapabilityCost(s.hide_cursor) + CapabilityCost(s.autowrap_off) +
      CapabilityCost(s.enable_line_drawing) + CapabilityCost(s.clear_display) +
      CapabilityCost(s.erase_below) + CapabilityCost(s.clear_scrollback));
}

std::size_t FrameWriter::Start(std::uint8_t* out_bytes, std::size_t capacity) {
  ReadProfile();
  const TerminalSequences& sequences = profile_.sequences;
  TerminalBytes out(out_bytes, capacity);
  out.Send(sequences.hide_cursor);
  // Nothing written may wrap: the last column stays the last.
  autowrap_off_ = sequences.autowrap_off.Present() && sequences.autowrap_on.Present();
  if (autowrap_off_) out.Send(sequences.autowrap_off);
  if (uses_line_drawing_) {
    out.Send(sequences.enable_line_drawing);
    out.Send(sequences.exit_line_drawing);
    line_drawing_ = 0;
  }
  return out.Whole();
}

std::size_t FrameWriter::Update(const Frame& frame, std::uint8_t* out_bytes,
                                std::size_t capacity) {
  TerminalBytes out(out_bytes, capacity);
  last_cursor_row_ = frame.cursor_row;
  last_cursor_column_ = frame.cursor_column;
  // Every update places its first cell absolutely: something else may have moved
  // the cursor since the last one.
  row_ = column_ = -1;
  if (frame.clears != clears_) {
    clears_ = frame.clears;
    clear_due_ = true;
  }
  if (clear_due_) {
    if (!out.HasRoom(max_clear_bytes_)) return 0;
    ClearDisplay(frame, out);
  } else if (modes_due_) {
    if (!out.HasRoom(max_clear_bytes_)) return 0;
    SetModes(out);
  }
  WriteChangedCells(frame, out);
  return out.size();
}

// Erases the whole display, a terminal larger than the screen too, and sets again
// every mode something else may have changed, so that nothing foreign survives.
void FrameWriter::ClearDisplay(const Frame& frame, TerminalBytes& out) {
  const TerminalSequences& sequences = profile_.sequences;
  clear_due_ = false;
  owns_display_ = true;
  Place();
  SetModes(out);
  // With back colour erase the display takes the clearing background.
  if (profile_.back_colour_erase) {
    SetLook(looks_[frame.clear_attribute], true, out);
  } else {
    ResetLook(out);
  }
  if (sequences.clear_display.Present()) {
    out.Send(sequences.clear_display);
  } else if (sequences.erase_below.Present() && sequences.move_to.Present()) {
    out.Send(sequences.move_to, 0, 0);
    out.Send(sequences.erase_below);
  } else {
    ForgetShown();  // nothing erases: every cell is written instead
    return;
  }
  // What scrolled off before the program drew is not left for anyone to scroll
  // back to; after the erase, as a terminal may keep what a clear erases.
  if (!scrollback_cleared_) out.Send(sequences.clear_scrollback);
  scrollback_cleared_ = true;
  // The erase leaves the cursor at the terminal's first cell, the screen's only
  // where the screen starts there.
  row_ = top_ == 0 && left_ == 0 ? 0 : -1;
  column_ = row_;
  const Look erased = EraseLook();
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      shown_[row][column] = {0x20, erased, row < rows_ && column < columns_};
    }
  }
}

void FrameWriter::SetModes(TerminalBytes& out) {
  const TerminalSequences& sequences = profile_.sequences;
  modes_due_ = false;
  look_known_ = false;
  out.Send(sequences.hide_cursor);
  if (autowrap_off_) out.Send(sequences.autowrap_off);
  if (uses_line_drawing_) {
    out.Send(sequences.enable_line_drawing);
    line_drawing_ = -1;
  }
}

void FrameWriter::WriteChangedCells(const Frame& frame, TerminalBytes& out) {
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < columns_;) {
      if (!Writable(row, column) || !NeedsWrite(shown_[row][column], frame.cells[row][column])) {
        ++column;
        continue;
      }
      if (!out.HasRoom(max_cell_bytes_)) return;
      const int erased = EraseRun(frame, row, column);
      if (erased > 0) {
        EraseCells(frame, row, column, erased, out);
        column += erased;
      } else {
        WriteCell(frame, row, column, out);
        ++column;
      }
    }
  }
}

std::size_t FrameWriter::Finish(std::uint8_t* out_bytes, std::size_t capacity) {
  const TerminalSequences& sequences = profile_.sequences;
  TerminalBytes out(out_bytes, capacity);
  if (uses_line_drawing_ && line_drawing_ != 0) out.Send(sequences.exit_line_drawing);
  const int row = Clamp(last_cursor_row_, 1, rows_) - 1;
  const int column = Clamp(last_cursor_column_, 1, columns_) - 1;
  out.Send(sequences.move_to, row + top_, column + left_);
  out.Send(sequences.reset_attributes);
  if (autowrap_off_) out.Send(sequences.autowrap_on);
  out.Send(sequences.show_cursor);
  row_ = row;
  column_ = column;
  look_known_ = false;  // the terminal's default now, not one of ours
  if (uses_line_drawing_) line_drawing_ = 0;
  return out.Whole();
}

void FrameWriter::Forget() {
  ForgetShown();
  look_known_ = false;
  line_drawing_ = uses_line_drawing_ ? -1 : 0;
  row_ = column_ = -1;
  clear_due_ = owns_display_;
}

void FrameWriter::ForgetCell(int row, int column) {
  if (row < 0 || row >= kScreenRows || column < 0 || column >= kScreenColumns) return;
  shown_[row][column].known = false;
  modes_due_ = true;
}

void FrameWriter::SetSize(int rows, int columns, int top, int left) {
  terminal_rows_ = rows > 0 ? rows : kScreenRows;
  terminal_columns_ = columns > 0 ? columns : kScreenColumns;
  owned_top_ = top;
  owned_left_ = left;
  Place();
}

void FrameWriter::Place() {
  top_ = owns_display_ ? Clamp(owned_top_, 0, terminal_rows_ - 1) : 0;
  left_ = owns_display_ ? Clamp(owned_left_, 0, terminal_columns_ - 1) : 0;
  rows_ = Smaller(terminal_rows_ - top_, kScreenRows);
  columns_ = Smaller(terminal_columns_ - left_, kScreenColumns);
}

void FrameWriter::ForgetShown() {
  for (auto& row : shown_) {
    for (ShownCell& cell : row) cell.known = false;
  }
}

bool FrameWriter::NeedsWrite(const ShownCell& shown, const Cell& wanted) const {
  if (!wanted.known) return false;
  if (!shown.known) return true;
  const Look& look = looks_[wanted.attribute];
  if (glyphs_[shown.character].blank && glyphs_[wanted.character].blank) {
    return !(BlankPart(shown.look) == BlankPart(look));
  }
  return shown.character != wanted.character || !(shown.look == look);
}

// Inside the terminal, and not the one cell that would scroll it: the last of a
// terminal that wraps at once and cannot be told not to.
bool FrameWriter::Writable(int row, int column) const {
  if (row >= rows_ || column >= columns_) return false;
  const bool corner = row + top_ == terminal_rows_ - 1 && column + left_ == terminal_columns_ - 1;
  return !(corner && profile_.auto_margins && !profile_.deferred_wrap && !autowrap_off_);
}

// What an erase leaves in the cells it erases, with the attributes as they are.
Look FrameWriter::EraseLook() const {
  Look erased;
  if (profile_.back_colour_erase && look_known_) erased.background = look_.background;
  return erased;
}

// How many cells from `column` on to erase in one go, or 0 when writing them is
// cheaper. An erase leaves the cursor where it was, so what follows on the row
// pays for a move.
int FrameWriter::EraseRun(const Frame& frame, int row, int column) const {
  const Cell& first = frame.cells[row][column];
  if (!can_erase_ || !glyphs_[first.character].blank) return 0;
  Look erased;
  if (profile_.back_colour_erase) erased.background = looks_[first.attribute].background;
  if (!(BlankPart(looks_[first.attribute]) == erased)) return 0;
  int end = column;
  for (int k = column; k < columns_; ++k) {
    const Cell& cell = frame.cells[row][k];
    if (!Writable(row, k) || !cell.known || !glyphs_[cell.character].blank ||
        !(BlankPart(looks_[cell.attribute]) == erased)) {
      break;
    }
    if (NeedsWrite(shown_[row][k], cell)) end = k + 1;
  }
  const int count = end - column;
  const TerminalSequences& sequences = profile_.sequences;
  int erase_cost = CostOrNone(sequences.erase_characters, count);
  if (end < columns_) erase_cost += CostOrNone(sequences.forward, count);
  return erase_cost > 0 && erase_cost < count ? count : 0;
}

void FrameWriter::EraseCells(const Frame& frame, int row, int column, int count,
                             TerminalBytes& out) {
  MoveTo(frame, row, column, out);
  if (profile_.back_colour_erase) SetLook(looks_[frame.cells[row][column].attribute], true, out);
  out.Send(profile_.sequences.erase_characters, count);
  const Look erased = EraseLook();
  for (int k = column; k < column + count; ++k) {
    shown_[row][k] = {frame.cells[row][k].character, erased, true};
  }
}

void FrameWriter::WriteCell(const Frame& frame, int row, int column, TerminalBytes& out) {
  const Cell& cell = frame.cells[row][column];
  const TerminalGlyph& glyph = glyphs_[cell.character];
  MoveTo(frame, row, column, out);
  SetLook(looks_[cell.attribute], glyph.blank, out);
  if (!glyph.blank) SetLineDrawing(glyph.line_drawing, out);
  out.Bytes(glyph.bytes, glyph.length);
  shown_[row][column] = {cell.character, look_, true};
  ++column_;
  // After the last column the terminal either waits to wrap or stays put.
  if (column_ >= columns_) row_ = column_ = -1;
}

}  // namespace platform
