#include "platform/dos/video.h"

#include "platform/dos/real_mode.h"

namespace platform::dos {

namespace {

constexpr std::uint16_t kColourBuffer = 0xB800;
constexpr std::uint16_t kMonochromeBuffer = 0xB000;
constexpr std::uint16_t kColourStatus = 0x3DA;
constexpr std::uint8_t kRetrace = 0x01 | 0x08;  // horizontal or vertical
constexpr std::uint16_t kHiddenCursor = 0x2000;
constexpr std::uint16_t kIsDevice = 0x80;  // IOCTL's device information
constexpr std::uint8_t kDosAttribute = 0x07;  // light grey on black, as DOS writes
constexpr std::uint8_t kNarrowTextModes[] = {0, 1};  // 40 columns, in the colour buffer
constexpr std::uint16_t kPageStart = 0x004E;  // the shown page's offset in the buffer

struct ModeBuffer {
  std::uint8_t mode;
  std::uint16_t segment;
  bool colour;
};

// The 80-column text modes; every other mode has no screen the program can draw.
constexpr ModeBuffer kTextModes[] = {
    {2, kColourBuffer, true},
    {3, kColourBuffer, true},
    {7, kMonochromeBuffer, false},
};

// A cell stored while the colour adapter reads its memory shows as snow: wait
// until a retrace in progress has ended, then for the next one to begin.
void WaitForRetrace() {
  while (InPort(kColourStatus) & 0x01) {
  }
  while (!(InPort(kColourStatus) & kRetrace)) {
  }
}

}  // namespace

void WriteThroughDos(const char* text) {
  for (; *text != '\0'; ++text) {
    Registers r;
    r.ax = 0x0200;
    r.dx = static_cast<std::uint8_t>(*text);
    Interrupt<0x21>(r);
  }
}

void VideoScreen::Open() {
  Registers r;
  r.ax = 0x0F00;
  Interrupt<0x10>(r);
  const std::uint8_t mode = r.al() & 0x7F;
  const std::uint8_t page = static_cast<std::uint8_t>(r.bx >> 8);
  page_ = page;
  mode_columns_ = r.ah() < kScreenColumns ? r.ah() : kScreenColumns;
  for (const std::uint8_t narrow : kNarrowTextModes) narrow_text_ = narrow_text_ || narrow == mode;
  for (const ModeBuffer& text_mode : kTextModes) {
    if (text_mode.mode == mode) {
      segment_ = text_mode.segment;
      colour_ = text_mode.colour;
    }
  }
  r = {};
  r.ax = 0x0300;
  r.bx = static_cast<std::uint16_t>(page << 8);
  Interrupt<0x10>(r);
  cursor_shape_ = r.cx;
  start_row_ = (r.dx >> 8) + 1;
  start_column_ = (r.dx & 0xFF) + 1;
  if (Fits()) return;
  // A mode without the picture: the cursor stays hidden for the whole run.
  r = {};
  r.ax = 0x0100;
  r.cx = kHiddenCursor;
  Interrupt<0x10>(r);
  r = {};
  r.ax = 0x4400;  // is standard output a device or a file?
  r.bx = 1;
  Interrupt<0x21>(r);
  output_to_file_ = !r.carry && (r.dx & kIsDevice) == 0;
}

void VideoScreen::StoreCell(int row, int column, std::uint16_t cell) {
  const auto offset = static_cast<std::uint16_t>((row * kScreenColumns + column) * 2);
  if (ReadFarWord(segment_, offset) == cell) return;
  if (colour_) WaitForRetrace();
  WriteFarWord(segment_, offset, cell);
}

void VideoScreen::SetCursor(const Frame& frame) {
  if (frame.cursor_visible == !cursor_hidden_ && cursor_row_ == frame.cursor_row &&
      cursor_column_ == frame.cursor_column) {
    return;
  }
  Registers r;
  r.ax = 0x0100;
  r.cx = frame.cursor_visible ? cursor_shape_ : kHiddenCursor;
  Interrupt<0x10>(r);
  cursor_hidden_ = !frame.cursor_visible;
  r = {};
  r.ax = 0x0200;
  const int column = frame.cursor_column > kScreenColumns ? kScreenColumns : frame.cursor_column;
  r.dx = static_cast<std::uint16_t>(((frame.cursor_row - 1) << 8) | (column - 1));
  Interrupt<0x10>(r);
  cursor_row_ = frame.cursor_row;
  cursor_column_ = frame.cursor_column;
}

// Each known cell that changed, as far as the mode's columns reach, through the
// BIOS at its place and in its colours (in a graphics mode the attribute is the
// character's colour). The BIOS cursor is left where the frame has it.
void VideoScreen::PresentThroughBios(const Frame& frame) {
  Registers r;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < mode_columns_; ++column) {
      const Cell& cell = frame.cells[row][column];
      // Never 0: a cell not yet drawn differs from every cell.
      const auto value = static_cast<std::uint16_t>(0x8000u ^ (cell.attribute << 8 | cell.character));
      if (!cell.known || shown_[row][column] == value) continue;
      shown_[row][column] = value;
      r = {};
      r.ax = 0x0200;
      r.bx = static_cast<std::uint16_t>(page_ << 8);
      r.dx = static_cast<std::uint16_t>(row << 8 | column);
      Interrupt<0x10>(r);
      r = {};
      r.ax = static_cast<std::uint16_t>(0x0900 | cell.character);
      r.bx = static_cast<std::uint16_t>(page_ << 8 | cell.attribute);
      r.cx = 1;
      Interrupt<0x10>(r);
    }
  }
  const int column = frame.cursor_column > mode_columns_ ? mode_columns_ : frame.cursor_column;
  r = {};
  r.ax = 0x0200;
  r.bx = static_cast<std::uint16_t>(page_ << 8);
  r.dx = static_cast<std::uint16_t>(((frame.cursor_row - 1) << 8) | (column - 1));
  Interrupt<0x10>(r);
}

// Led to a file, the printed text goes out through DOS, row by row as far as it
// is new: each changed row from its first to its last printed cell.
void VideoScreen::PresentAsText(const Frame& frame) {
  for (int row = 0; row < kScreenRows; ++row) {
    int first = -1;
    int last = -1;
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell& cell = frame.cells[row][column];
      if (!cell.known || shown_[row][column] == cell.character) continue;
      shown_[row][column] = cell.character;
      if (cell.character == 0x20 || cell.character == 0) continue;
      if (first < 0) first = column;
      last = column;
    }
    if (first < 0) continue;
    char text[kScreenColumns + 3] = {};
    int length = 0;
    for (int column = first; column <= last; ++column) {
      const std::uint8_t c = frame.cells[row][column].character;
      text[length++] = static_cast<char>(c == 0 ? ' ' : c);
    }
    text[length++] = '\r';
    text[length++] = '\n';
    WriteThroughDos(text);
  }
}

// A screen clear leaves every cell known, so the present after it rewrites all
// of video memory, whatever DOS wrote there: the frame's clear count needs nothing more.
void VideoScreen::Present(const Frame& frame) {
  if (!Fits()) {
    if (output_to_file_) {
      PresentAsText(frame);
    } else {
      PresentThroughBios(frame);
    }
    return;
  }
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell& cell = frame.cells[row][column];
      if (cell.known) StoreCell(row, column, static_cast<std::uint16_t>(cell.attribute << 8 | cell.character));
    }
  }
  SetCursor(frame);
}

// DOS writes at the cursor in the colour of the cell it writes to, and scrolls in
// the colour found at the cursor: the cells from the cursor to the screen's end
// take DOS's light grey on black again, so that what it writes next looks as it
// did before the program. What the program left above the cursor stays as drawn.
// A graphics mode has no colour behind the text.
void VideoScreen::GiveBackDosColours() {
  if (!Fits() && !narrow_text_) return;
  Registers r;
  r.ax = 0x0300;
  r.bx = static_cast<std::uint16_t>(page_ << 8);
  Interrupt<0x10>(r);
  const std::uint16_t page_start = ReadFarWord(kBiosDataSegment, kPageStart);
  const std::uint16_t buffer = Fits() ? segment_ : kColourBuffer;
  for (int cell = (r.dx >> 8) * mode_columns_ + (r.dx & 0xFF); cell < kScreenRows * mode_columns_; ++cell) {
    const auto offset = static_cast<std::uint16_t>(page_start + cell * 2 + 1);
    if (ReadFarByte(buffer, offset) == kDosAttribute) continue;
    if (colour_ || narrow_text_) WaitForRetrace();
    WriteFarByte(buffer, offset, kDosAttribute);
  }
}

void VideoScreen::Close() {
  GiveBackDosColours();
  Registers r;
  r.ax = 0x0100;
  r.cx = cursor_shape_;
  Interrupt<0x10>(r);
}

}  // namespace platform::dos
