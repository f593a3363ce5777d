/*
 * Turns screenshots back into text cells by comparing pixels with a learnt font and palette. Learn
 * must succeed first, since it fills the glyphs and colours that the other methods rely on. Read
 * then works from pixels to a character and attribute, while Shows works from an expected cell to
 * its pixels; Differences combines both. Pixel helpers count rows and columns from 0, but Text,
 * Shows and Differences count from 1.
 */
#include "tests/dos/screen_reader.h"

#include <set>
#include <sstream>

#include "tests/dos/glyph_chart_layout.h"
#include "tests/support/screen_differences.h"

namespace dos_tests {

namespace {

// Does no range check, so the image must be known to be 640x400 beforehand. Row 5, column 3 starts
// at pixel x 24, y 80.
std::uint32_t PixelOf(const Image& image, int row, int column, int x, int y) {
  return image.At(column * kCellWidth + x, row * kCellHeight + y);
}

char Printable(std::uint8_t c) { return c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.'; }

}  // namespace

std::string TextScreen::Text(int row, int column, int length) const {
  std::string text;
  for (int c = column; c < column + length && c <= kColumns; ++c) {
    const TextCell& cell = cells[row - 1][c - 1];
    text += cell.known ? static_cast<char>(cell.character) : '?';
  }
  return text;
}

std::string TextScreen::Describe() const {
  std::ostringstream out;
  for (int row = 1; row <= kRows; ++row) {
    out << (row < 10 ? " " : "") << row << " |";
    for (int column = 1; column <= kColumns; ++column) {
      const TextCell& cell = cells[row - 1][column - 1];
      out << (cell.known ? Printable(cell.character) : '?');
    }
    out << "|\n";
  }
  return out.str();
}

// A pixel counts only if it equals `rgb` exactly; two lit pixels at the left edge give 0xC0.
ScreenReader::Glyph ScreenReader::MaskOf(const Image& image, int row, int column, std::uint32_t rgb) const {
  Glyph mask{};
  for (int y = 0; y < kCellHeight; ++y) {
    for (int x = 0; x < kCellWidth; ++x) {
      if (PixelOf(image, row, column, x, y) == rgb) mask[y] |= static_cast<std::uint8_t>(0x80 >> x);
    }
  }
  return mask;
}

int ScreenReader::ColourIndex(std::uint32_t rgb) const {
  for (int i = 0; i < 16; ++i) {
    if (palette_[i] == rgb) return i;
  }
  return -1;
}

bool ScreenReader::Learn(const Image& chart, std::string& error) {
  if (chart.width != kColumns * kCellWidth || chart.height != kRows * kCellHeight) {
    error = "the chart is " + std::to_string(chart.width) + "x" + std::to_string(chart.height) + ", not 640x400";
    return false;
  }
  // A full block fills its cell, so the corner pixel is enough to give the colour.
  for (int colour = 0; colour < 16; ++colour) palette_[colour] = PixelOf(chart, kForegroundRow, colour, 0, 0);
  // Two equal entries would make ColourIndex always return the lower one, and attributes would be
  // misread.
  if (std::set<std::uint32_t>(palette_.begin(), palette_.end()).size() != 16) {
    error = "the chart does not show 16 different colours";
    return false;
  }
  // Read and Shows look up backgrounds in the foreground palette, which only works if the first
  // eight colours are the same in both roles.
  for (int colour = 0; colour < 8; ++colour) {
    if (PixelOf(chart, kBackgroundRow, colour, 3, 7) != palette_[colour]) {
      error = "background " + std::to_string(colour) + " is not foreground " + std::to_string(colour);
      return false;
    }
  }
  const std::uint32_t ink = palette_[kChartAttribute & 0x0F];
  for (int c = 0; c < 256; ++c) glyphs_[c] = MaskOf(chart, kChartFirstRow + c / kChartColumns, c % kChartColumns, ink);
  if (glyphs_['A'] == glyphs_[' '] || glyphs_[kFullBlock] == glyphs_[' ']) {
    error = "the chart shows no glyphs";
    return false;
  }
  return true;
}

TextScreen ScreenReader::Read(const Image& shot) const {
  TextScreen screen;
  if (shot.width != kColumns * kCellWidth || shot.height != kRows * kCellHeight) return screen;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      std::set<std::uint32_t> colours;
      for (int y = 0; y < kCellHeight; ++y) {
        for (int x = 0; x < kCellWidth; ++x) colours.insert(PixelOf(shot, row, column, x, y));
      }
      TextCell& cell = screen.cells[row][column];
      // The foreground of a blank can't be seen, so 7 is filled in: plain colour 1 reads as a
      // blank in 0x17, plain colour 12 as a full block in 0x0C. A full block in one of the first
      // eight colours therefore also reads as a blank.
      if (colours.size() == 1) {
        const int only = ColourIndex(*colours.begin());
        if (only < 0) continue;
        // One colour: a blank on it, or a full block in a bright colour, which
        // no background can be.
        cell = only < 8 ? TextCell{' ', static_cast<std::uint8_t>(only << 4 | 0x07), true}
                        : TextCell{static_cast<std::uint8_t>(kFullBlock), static_cast<std::uint8_t>(only), true};
        continue;
      }
      if (colours.size() != 2) continue;
      // The set sorts by RGB value, which doesn't tell ink from background. The mask of `first` is
      // therefore tried both as a glyph and as the inverse of one. If `first` is colour 0 behind a
      // character in colour 7, the inverse fits and the attribute is 0x07.
      const std::uint32_t first = *colours.begin();
      const std::uint32_t second = *colours.rbegin();
      const int a = ColourIndex(first);
      const int b = ColourIndex(second);
      if (a < 0 || b < 0) continue;
      const Glyph mask = MaskOf(shot, row, column, first);
      // The search stops at the lowest code that fits, so characters that look alike, or are each
      // other's inverse, can't be told apart here.
      for (int c = 0; c < 256 && !cell.known; ++c) {
        Glyph inverse;
        for (int y = 0; y < kCellHeight; ++y) inverse[y] = static_cast<std::uint8_t>(~glyphs_[c][y]);
        if (glyphs_[c] == mask && b < 8) cell = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(b << 4 | a), true};
        if (inverse == mask && a < 8) cell = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(a << 4 | b), true};
      }
    }
  }
  return screen;
}

// Checks one given cell instead of searching, so lookalike characters do no harm. Attribute 0x87
// means colour 7 on 0, blinking: the cell passes if the glyph is drawn or if every pixel is
// background. The caller must have checked the image size.
bool ScreenReader::Shows(const Image& shot, int row, int column, std::uint8_t character,
                         std::uint8_t attribute) const {
  const std::uint32_t foreground = palette_[attribute & 0x0F];
  const std::uint32_t background = palette_[(attribute >> 4) & 0x07];
  const bool blinks = (attribute & 0x80) != 0;
  bool drawn = true;
  bool hidden = true;  // a blinking character in its dark phase
  for (int y = 0; y < kCellHeight; ++y) {
    for (int x = 0; x < kCellWidth; ++x) {
      const std::uint32_t pixel = PixelOf(shot, row - 1, column - 1, x, y);
      const bool ink = (glyphs_[character][y] & (0x80 >> x)) != 0;
      if (pixel != (ink ? foreground : background)) drawn = false;
      if (pixel != background) hidden = false;
    }
  }
  return drawn || (blinks && hidden);
}

std::string Differences(const ScreenReader& reader, const Image& shot, std::span<const expected::Segment> segments,
                        bool whole_screen, int blank_attribute, int skip) {
  // The text is not empty, so a caller waiting for an empty result doesn't take an unusable
  // screenshot for a match.
  if (shot.width != kColumns * kCellWidth || shot.height != kRows * kCellHeight) return "no 640x400 screenshot\n";
  const TextScreen read = reader.Read(shot);
  const auto shows = [&](const testing_support::ExpectedCell& cell) {
    // Numbers cells from 0: row 18, column 5 is 1364. The default `skip` of -1 matches no cell.
    return cell.row * kColumns + cell.column - kColumns - 1 == skip ||
           reader.Shows(shot, cell.row, cell.column, cell.glyph, static_cast<std::uint8_t>(cell.attribute));
  };
  // Reports what Read made of the cell, which may disagree with `shows`: a blinking 0x87 character
  // in its dark phase reads as a blank in 0x07, yet `shows` accepts it.
  const auto found = [&](int row, int column) {
    const TextCell& cell = read.cells[row - 1][column - 1];
    if (!cell.known) return std::string("no known glyph");
    return std::string("'") + Printable(cell.character) + "' " + testing_support::Hex(cell.character) + "/" +
           testing_support::Hex(cell.attribute);
  };
  return testing_support::Differences(segments, whole_screen, blank_attribute, shows, found);
}

}  // namespace dos_tests
