// The picture of the 80x25 text console that the terminal is asked to show.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

struct Cell {
  std::uint8_t character = 0x20;  // code page 437
  std::uint8_t attribute = 0x07;  // bits 0-3 foreground, 4-6 background, 7 blink
  // False until the program writes the cell: the terminal then keeps what it showed
  // before we started, as the text screen would.
  bool known = false;
};

struct Frame {
  Cell cells[kScreenRows][kScreenColumns];
  int cursor_row = 1;     // 1-based
  int cursor_column = 1;  // 1-based; 81 means just beyond column 80
  bool cursor_visible = false;
  // Screen clears so far, and the attribute of the last: the terminal erases its
  // whole display for each, whatever else has written to it.
  std::uint32_t clears = 0;
  std::uint8_t clear_attribute = 0x07;
};

}  // namespace platform
