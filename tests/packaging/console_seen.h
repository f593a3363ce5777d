// What a person sees of the lock on a guest's screen, from qemu's screendump (a
// PPM image of the whole display), not from the console's memory: the picture's
// block cells must have the shape of their glyph in the colours of their
// attribute, every colour one of its own.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/text_screen.h"

namespace console_check {

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
};
using Screen = std::array<std::array<Cell, console::kColumns>, console::kRows>;

// Checks the image at `path` against `expected`, printing what it found. 0 when
// the screen shows it, 1 when not.
int CompareSeen(const Screen& expected, const std::string& path);

}  // namespace console_check
