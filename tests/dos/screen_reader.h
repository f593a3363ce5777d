// Reading DOSBox's text screen from its screenshots. DOSBox draws the 80x25
// text mode as 640x400 pixels, 8x16 per cell; the reader learns its glyphs and
// its 16 colours from a screenshot of the reference program (GLYPHS.EXE), then
// tells what each cell of another screenshot shows.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "tests/dos/png_image.h"
#include "tests/support/expected_screens.h"

namespace dos_tests {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 16;

struct TextCell {
  std::uint8_t character = 0;
  std::uint8_t attribute = 0;
  bool known = false;  // the cell's pixels fit a learnt glyph in learnt colours
};

struct TextScreen {
  TextCell cells[kRows][kColumns];
  // The characters of a row from a 1-based column.
  std::string Text(int row, int column, int length) const;
  // Every row as text, for failure messages.
  std::string Describe() const;
};

class ScreenReader {
 public:
  // False (with `error`) unless the chart shows 256 glyphs and 16 colours.
  bool Learn(const Image& chart, std::string& error);

  TextScreen Read(const Image& shot) const;
  // Whether the cell (1-based) shows what `character` in `attribute` would: the
  // same pixels, or with the blink bit also only the background.
  bool Shows(const Image& shot, int row, int column, std::uint8_t character, std::uint8_t attribute) const;

 private:
  using Glyph = std::array<std::uint8_t, kCellHeight>;  // one byte per pixel row, bit 7 leftmost
  int ColourIndex(std::uint32_t rgb) const;
  Glyph MaskOf(const Image& image, int row, int column, std::uint32_t rgb) const;

  std::array<Glyph, 256> glyphs_{};
  std::array<std::uint32_t, 16> palette_{};
};

// Cells of the screenshot that differ from the segments, one line each; empty when
// all agree. With `whole_screen` every other cell must be a blank of
// `blank_attribute`; cells in `skip` (row * 80 + column - 81) are not compared.
std::string Differences(const ScreenReader& reader, const Image& shot, std::span<const expected::Segment> segments,
                        bool whole_screen, int blank_attribute = 0x07, int skip = -1);

}  // namespace dos_tests
