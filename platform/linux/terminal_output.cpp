#include "platform/linux/terminal_output.h"

#include <cstring>

#include "platform/linux/terminal_bytes.h"

namespace platform {
namespace {

// ANSI colour number of each VGA colour 0..7; 8..15 are the bright ones in the
// same order.
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int kBlink = 0x80;
// What a blank shows: its background, and the blink bit, which some consoles
// draw as a bright background.
constexpr int kBlankLook = 0xF0;

// Room one cell can take at most: a cursor move, a whole attribute, a character
// set switch, the autowrap guard and the glyph.
constexpr std::size_t kMaxCellBytes = 64;

constexpr char kAutowrapOff[] = "\033[?7l";
constexpr char kAutowrapOn[] = "\033[?7h";
constexpr char kResetAttributes[] = "\033[0m";

int Foreground(int attribute) { return attribute & 0x0F; }
int Background(int attribute) { return (attribute >> 4) & 0x07; }
bool Blinks(int attribute) { return (attribute & kBlink) != 0; }

// A few backspaces are shorter than "ESC [ n D".
int BackCost(int count) { return count < ControlCost(count) ? count : ControlCost(count); }

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// Terminals whose alternate set is chosen by an SGR lose it on an SGR reset.
bool ResetLeavesLineDrawing(const TerminalProfile& profile) {
  const std::size_t length = std::strlen(profile.enter_line_drawing);
  return length == 0 || profile.enter_line_drawing[length - 1] != 'm';
}

}  // namespace

FrameWriter::FrameWriter(const TerminalProfile& profile) : profile_(profile) {
  for (auto& row : shown_.cells) {
    for (Cell& cell : row) cell.known = false;
  }
  ReadProfile();
}

void FrameWriter::ReadProfile() {
  for (int byte = 0; byte < 256; ++byte) {
    glyphs_[byte] = GlyphFor(profile_, static_cast<std::uint8_t>(byte));
  }
  full_sgr_ = profile_.linux_console || profile_.colours < 16;
  can_erase_ = profile_.back_colour_erase && profile_.erase_characters;
  uses_line_drawing_ = profile_.glyphs == GlyphMode::kLineDrawing;
  if (!uses_line_drawing_) line_drawing_ = 0;
}

std::size_t FrameWriter::Start(std::uint8_t* out_bytes, std::size_t capacity) {
  ReadProfile();
  TerminalBytes out(out_bytes, capacity);
  out.Text(profile_.hide_cursor);
  if (uses_line_drawing_) {
    out.Text(profile_.enable_line_drawing);
    out.Text(profile_.exit_line_drawing);
    line_drawing_ = 0;
  }
  return out.Whole();
}

std::size_t FrameWriter::Update(const Frame& frame, std::uint8_t* out_bytes,
                                std::size_t capacity) {
  TerminalBytes out(out_bytes, capacity);
  last_cursor_row_ = frame.cursor_row;
  last_cursor_column_ = frame.cursor_column;
  WriteChangedCells(frame, out);
  return out.size();
}

void FrameWriter::WriteChangedCells(const Frame& frame, TerminalBytes& out) {
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns;) {
      if (!NeedsWrite(shown_.cells[row][column], frame.cells[row][column])) {
        ++column;
        continue;
      }
      if (!out.HasRoom(kMaxCellBytes)) return;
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
  // The hidden cursor waits where the console's is: the next character typed into
  // an entry field then needs no move.
  const bool parkable = frame.cursor_row >= 1 && frame.cursor_row <= kScreenRows &&
                        frame.cursor_column >= 1 && frame.cursor_column <= kScreenColumns;
  if (out.size() > 0 && parkable && out.HasRoom(kMaxCellBytes)) {
    MoveTo(frame, frame.cursor_row - 1, frame.cursor_column - 1, out);
  }
}

std::size_t FrameWriter::Finish(std::uint8_t* out_bytes, std::size_t capacity) {
  TerminalBytes out(out_bytes, capacity);
  if (uses_line_drawing_ && line_drawing_ != 0) out.Text(profile_.exit_line_drawing);
  const int row = Clamp(last_cursor_row_, 1, kScreenRows) - 1;
  const int column = Clamp(last_cursor_column_, 1, kScreenColumns) - 1;
  out.Position(row, column);
  out.Text(kResetAttributes);
  out.Text(profile_.show_cursor);
  row_ = row;
  column_ = column;
  attribute_ = -1;  // the terminal's default now, not one of ours
  if (uses_line_drawing_) line_drawing_ = 0;
  return out.Whole();
}

void FrameWriter::Forget() {
  for (auto& row : shown_.cells) {
    for (Cell& cell : row) cell.known = false;
  }
  attribute_ = -1;
  line_drawing_ = uses_line_drawing_ ? -1 : 0;
  row_ = -1;
  column_ = -1;
}

bool FrameWriter::NeedsWrite(const Cell& shown, const Cell& wanted) const {
  if (!wanted.known) return false;
  if (!shown.known) return true;
  if (shown.character == wanted.character && shown.attribute == wanted.attribute) return false;
  const bool both_blank = glyphs_[shown.character].blank && glyphs_[wanted.character].blank;
  return !(both_blank && (shown.attribute & kBlankLook) == (wanted.attribute & kBlankLook));
}

// How many cells from `column` on to erase in one go, or 0 when writing them is
// cheaper. An erase leaves the cursor where it was, so what follows on the row
// pays for a move.
int FrameWriter::EraseRun(const Frame& frame, int row, int column) const {
  const Cell& first = frame.cells[row][column];
  if (!can_erase_ || !glyphs_[first.character].blank || Blinks(first.attribute)) return 0;
  int end = column;
  for (int k = column; k < kScreenColumns; ++k) {
    const Cell& cell = frame.cells[row][k];
    if (!cell.known || !glyphs_[cell.character].blank ||
        (cell.attribute & kBlankLook) != (first.attribute & kBlankLook)) {
      break;
    }
    if (NeedsWrite(shown_.cells[row][k], cell)) end = k + 1;
  }
  const int count = end - column;
  const int erase_cost = ControlCost(count) + (end < kScreenColumns ? ControlCost(count) : 0);
  return erase_cost < count ? count : 0;
}

void FrameWriter::EraseCells(const Frame& frame, int row, int column, int count,
                             TerminalBytes& out) {
  MoveTo(frame, row, column, out);
  SetAttributeFor(frame.cells[row][column].attribute, true, out);
  out.Control(count, 'X');
  for (int k = column; k < column + count; ++k) shown_.cells[row][k] = frame.cells[row][k];
}

void FrameWriter::WriteCell(const Frame& frame, int row, int column, TerminalBytes& out) {
  const Cell& cell = frame.cells[row][column];
  const TerminalGlyph& glyph = glyphs_[cell.character];
  MoveTo(frame, row, column, out);
  SetAttributeFor(cell.attribute, glyph.blank, out);
  if (!glyph.blank) SetLineDrawing(glyph.line_drawing, out);
  // Without deferred wrap the last cell of the screen would scroll it.
  const bool guard = row == kScreenRows - 1 && column == kScreenColumns - 1 &&
                     profile_.auto_margins && !profile_.deferred_wrap;
  if (guard) out.Text(kAutowrapOff);
  out.Bytes(glyph.bytes, glyph.length);
  if (guard) out.Text(kAutowrapOn);
  shown_.cells[row][column] = cell;
  ++column_;
  // After the last column the terminal either waits to wrap or has wrapped.
  if (column_ == kScreenColumns) row_ = column_ = -1;
}

void FrameWriter::MoveTo(const Frame& frame, int row, int column, TerminalBytes& out) {
  if (row == row_ && column == column_) return;
  enum class Move { kPosition, kReturn, kForward, kThrough, kBack, kDown, kUp };
  Move best = Move::kPosition;
  int best_cost = PositionCost(row, column);
  const auto consider = [&](Move move, int cost) {
    if (cost >= 0 && cost < best_cost) {
      best = move;
      best_cost = cost;
    }
  };
  if (row == row_) {
    if (column == 0) consider(Move::kReturn, 1);
    if (column > column_) {
      consider(Move::kForward, ControlCost(column - column_));
      consider(Move::kThrough, WriteThroughCost(frame, row, column));
    } else {
      consider(Move::kBack, BackCost(column_ - column));
    }
  } else if (column == column_ && row_ >= 0) {
    const int rows = row > row_ ? row - row_ : row_ - row;
    consider(row > row_ ? Move::kDown : Move::kUp, ControlCost(rows));
  }
  switch (best) {
    case Move::kPosition: out.Position(row, column); break;
    case Move::kReturn: out.Text("\r"); break;
    case Move::kForward: out.Control(column - column_, 'C'); break;
    case Move::kBack: {
      const int count = column_ - column;
      if (count < ControlCost(count)) {
        for (int k = 0; k < count; ++k) out.Text("\b");
      } else {
        out.Control(count, 'D');
      }
      break;
    }
    case Move::kDown: out.Control(row - row_, 'B'); break;
    case Move::kUp: out.Control(row_ - row, 'A'); break;
    case Move::kThrough:
      // Writing the cells in between again moves the cursor in fewer bytes.
      for (int k = column_; k < column; ++k) {
        const TerminalGlyph& glyph = glyphs_[frame.cells[row][k].character];
        out.Bytes(glyph.bytes, glyph.length);
        shown_.cells[row][k] = frame.cells[row][k];
      }
      break;
  }
  row_ = row;
  column_ = column;
}

// Bytes it takes to reach `column` by writing again the cells from the cursor on,
// or -1 when one of them cannot be written as it stands.
int FrameWriter::WriteThroughCost(const Frame& frame, int row, int column) const {
  int cost = 0;
  for (int k = column_; k < column; ++k) {
    const Cell& cell = frame.cells[row][k];
    if (!cell.known || NeedsWrite(shown_.cells[row][k], cell) || !DrawsUnchanged(cell)) return -1;
    cost += glyphs_[cell.character].length;
  }
  return cost;
}

// Whether the cell can be written with the terminal's attribute and character set
// as they are.
bool FrameWriter::DrawsUnchanged(const Cell& cell) const {
  const TerminalGlyph& glyph = glyphs_[cell.character];
  if (glyph.blank) {
    return attribute_ >= 0 && (attribute_ & kBlankLook) == (cell.attribute & kBlankLook);
  }
  return attribute_ == cell.attribute && line_drawing_ == (glyph.line_drawing ? 1 : 0);
}

void FrameWriter::SetAttributeFor(std::uint8_t attribute, bool blank, TerminalBytes& out) {
  if (attribute_ == attribute) return;
  if (blank && attribute_ >= 0 && (attribute_ & kBlankLook) == (attribute & kBlankLook)) return;
  const int foreground = Foreground(attribute);
  const int ansi_foreground = kAnsiOf[foreground & 7];
  bool first = true;
  out.Text("\033[");
  if (full_sgr_ || attribute_ < 0) {
    out.Parameter(0, first);
    if (full_sgr_) {
      // Bright through bold, as on the console; 0 first so bold never lingers.
      if (foreground >= 8) out.Parameter(1, first);
      if (Blinks(attribute)) out.Parameter(5, first);
      out.Parameter(30 + ansi_foreground, first);
      out.Parameter(40 + kAnsiOf[Background(attribute)], first);
    } else {
      out.Parameter((foreground >= 8 ? 90 : 30) + ansi_foreground, first);
      out.Parameter(40 + kAnsiOf[Background(attribute)], first);
      if (Blinks(attribute)) out.Parameter(5, first);
    }
    if (uses_line_drawing_ && !ResetLeavesLineDrawing(profile_)) line_drawing_ = -1;
  } else {
    if (Foreground(attribute_) != foreground) {
      out.Parameter((foreground >= 8 ? 90 : 30) + ansi_foreground, first);
    }
    if (Background(attribute_) != Background(attribute)) {
      out.Parameter(40 + kAnsiOf[Background(attribute)], first);
    }
    if (Blinks(attribute_) != Blinks(attribute)) out.Parameter(Blinks(attribute) ? 5 : 25, first);
  }
  out.Text("m");
  attribute_ = attribute;
}

void FrameWriter::SetLineDrawing(bool on, TerminalBytes& out) {
  if (!uses_line_drawing_ || line_drawing_ == (on ? 1 : 0)) return;
  out.Text(on ? profile_.enter_line_drawing : profile_.exit_line_drawing);
  line_drawing_ = on ? 1 : 0;
}

}  // namespace platform
