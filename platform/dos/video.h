// The text screen in video memory and the BIOS cursor; in the modes without an
// 80-column text screen, the BIOS's own character output, placed and coloured
// as far as the mode reaches, and DOS's string output where that is led to a file.
#pragma once

#include <cstdint>

#include "platform/frame.h"

namespace platform::dos {

class VideoScreen {
 public:
  // Reads the BIOS video mode and the cursor as the program found them.
  void Open();
  bool Fits() const { return segment_ != 0; }
  // Stores the frame's known cells that differ from what the screen shows, then
  // places the cursor.
  void Present(const Frame& frame);
  // DOS's colours from the cursor on, and the cursor shown again as it was.
  void Close();
  int StartRow() const { return start_row_; }
  int StartColumn() const { return start_column_; }

 private:
  void StoreCell(int row, int column, std::uint16_t cell);
  void PresentThroughBios(const Frame& frame);
  void PresentAsText(const Frame& frame);
  void SetCursor(const Frame& frame);
  void GiveBackDosColours();

  std::uint16_t segment_ = 0;   // B800h, B000h, or 0 for an unsupported mode
  bool colour_ = false;          // the colour adapter: wait for retrace
  bool narrow_text_ = false;     // a 40-column text mode
  std::uint16_t cursor_shape_ = 0x0607;
  std::uint8_t page_ = 0;
  int mode_columns_ = kScreenColumns;  // as the BIOS reports the mode
  bool output_to_file_ = false;        // standard output is led to a file
  int start_row_ = 1;
  int start_column_ = 1;
  bool cursor_hidden_ = false;
  int cursor_row_ = -1;
  int cursor_column_ = -1;
  // For the modes without a text screen, what each cell shows: the cell the BIOS
  // drew, or led to a file the character written out through DOS; 0 for none yet.
  std::uint16_t shown_[kScreenRows][kScreenColumns] = {};
};

// Writes text byte by byte through DOS to standard output (INT 21h function 02h).
void WriteThroughDos(const char* text);

}  // namespace platform::dos
