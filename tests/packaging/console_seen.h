// What a person sees of the lock on a guest's screen, from qemu's screendump (a
// PPM image of the whole display), not from the console's memory. The glyphs and
// the 16 colours are learned from a reference chart drawn in the guest on a spare
// console with a known code page 437 font (ChartScreen, written to its
// /dev/vcsaN); each cell of a later dump is then read as a glyph, by its shape,
// in a foreground and a background colour, and compared with the expected screen.
// Glyphs of identical shape (the blanks, for one) are one class.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/text_screen.h"

namespace console_check {

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
};
using Screen = std::array<std::array<Cell, console::kColumns>, console::kRows>;

// The lock's screen in SCENARIO (first, refused or halt), from the tests' own
// tables. False for a scenario it does not know.
bool ExpectedScreen(const std::string& scenario, Screen& screen);

// Where the chart puts what is learned from it: every glyph in light grey on
// black, 64 to a row; a full block in each of the 16 colours; a blank on each of
// the 8 backgrounds.
inline constexpr int kChartColumns = 64;
inline constexpr int kChartAttribute = 0x07;
inline constexpr int kForegroundRow = 5;  // 0-based; colour n at column n
inline constexpr int kBackgroundRow = 6;
inline constexpr int kBackgrounds = 8;
Screen ChartScreen();

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A binary PPM as qemu writes it. False for anything else or a file still being written.
bool ReadPpm(const std::string& path, Image& image);

// What the comparison of a dump with an expected screen found.
struct Seen {
  bool learned = false;   // the chart was whole: 16 colours, every glyph in two colours
  int wrong = 0;          // cells that do not show the expected glyph in its colours
  int glyph_wrong = 0;    // of them: another glyph, or none that is known
  int colour_wrong = 0;   // the right glyph in other colours
  int colours_shown = 0;  // of the expected screen's colours, those some cell shows right
  int colours_expected = 0;
  std::string report;     // the cells that differ, one a line, and a summary line
};

Seen CompareSeen(const Screen& expected, const Image& chart, const Image& shot);

// The dump as text, one line a row, read with the chart; false (the reason in
// `text`) when the chart cannot be learned or the dump is of another size.
bool ReadText(const Image& chart, const Image& shot, std::string& text);

}  // namespace console_check
