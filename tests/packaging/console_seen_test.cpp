// The screen-dump reader against displays drawn here as the guest's would be: the
// chart and the lock picture in a font of distinct shapes, then in the faults the
// QEMU console test must see: half blocks drawn as a diamond (a font that lacks
// them), a letter in another's shape, 8 foreground colours (a 512-glyph font in
// VGA text mode), a black screen.
#include "tests/packaging/console_seen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace {

using console_check::Cell;
using console_check::Image;
using console_check::Screen;

constexpr std::uint8_t kDiamond = 0x04;
constexpr std::uint8_t kUpperHalf = 0xDF;
constexpr std::uint8_t kLowerHalf = 0xDC;

// A VGA-like palette: 16 colours, each its own.
constexpr std::array<std::uint32_t, 16> kPalette = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                                    0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                                    0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

struct Font {
  int width = 8;
  int height = 16;
  int split = 8;  // the first row of the lower half block
  // Whether glyph `c` draws the pixel (x, y): blanks, blocks and half blocks as
  // code page 437 has them, every other glyph a pattern of its own.
  bool Ink(std::uint8_t c, int x, int y) const {
    if (c == ' ' || c == 0 || c == 0xFF) return false;
    if (c == 0xDB) return true;
    if (c == kUpperHalf) return y < split;
    if (c == kLowerHalf) return y >= split;
    std::uint32_t bits = (c + 1u) * 2654435761u ^ static_cast<std::uint32_t>(y * width + x) * 40503u;
    bits ^= bits >> 13;
    return ((bits * 2246822519u) >> 29 & 1) != 0;
  }
};

// Draws a screen as the console would. `glyph_of` and `colour_of` are the
// display's faults: which glyph a byte shows and which colour a colour.
struct Display {
  Font font;
  bool nine_dots = false;  // VGA text mode's 9th column
  std::function<std::uint8_t(std::uint8_t)> glyph_of = [](std::uint8_t c) { return c; };
  std::function<int(int)> colour_of = [](int colour) { return colour; };

  Image Draw(const Screen& screen) const {
    const int cell_width = font.width + (nine_dots ? 1 : 0);
    Image image{cell_width * 80, font.height * 25, {}};
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        const Cell cell = screen[row][column];
        const std::uint8_t glyph = glyph_of(cell.character);
        const bool line_drawing = glyph >= 0xC0 && glyph <= 0xDF;
        for (int y = 0; y < font.height; ++y) {
          for (int x = 0; x < cell_width; ++x) {
            const bool ink = x < font.width ? font.Ink(glyph, x, y) : line_drawing && font.Ink(glyph, font.width - 1, y);
            const int colour = colour_of(ink ? cell.attribute & 0x0F : cell.attribute >> 4 & 0x07);
            image.pixels[static_cast<std::size_t>(row * font.height + y) * image.width + column * cell_width + x] =
                kPalette[static_cast<std::size_t>(colour)];
          }
        }
      }
    }
    return image;
  }
};

Screen Picture() {
  Screen screen;
  EXPECT_TRUE(console_check::ExpectedScreen("first", screen));
  return screen;
}

// Cells of the picture for which `counts` holds.
int CellsWhere(const std::function<bool(const Cell&)>& counts) {
  int cells = 0;
  for (const auto& row : Picture()) {
    for (const Cell& cell : row) cells += counts(cell) ? 1 : 0;
  }
  return cells;
}

bool Blank(const Cell& cell) { return cell.character == ' ' || cell.character == 0; }

TEST(ConsoleSeen, ReadsThePictureAsDrawnInEveryCellSize) {
  struct Case {
    const char* name;
    Font font;
    bool nine_dots;
  };
  const Case cases[] = {{"VGA text mode, 9 dots", {8, 16}, true},
                        {"a VGA card's font, its half blocks split at row 7", {8, 16, 7}, true},
                        {"8x16 cells", {8, 16}, false},
                        {"a 1280x800 frame buffer's 16x32 cells", {16, 32, 16}, false}};
  for (const Case& c : cases) {
    Display display{c.font, c.nine_dots};
    const console_check::Seen seen =
        console_check::CompareSeen(Picture(), display.Draw(console_check::ChartScreen()), display.Draw(Picture()));
    EXPECT_TRUE(seen.learned) << c.name << ": " << seen.report;
    EXPECT_EQ(seen.wrong, 0) << c.name << ": " << seen.report;
    EXPECT_EQ(seen.colours_shown, seen.colours_expected) << c.name;
    EXPECT_GE(seen.colours_expected, 8) << c.name;
  }
}

TEST(ConsoleSeen, FindsTheFaultsAPersonSees) {
  const Display good{{8, 16}, true};
  struct Case {
    const char* name;
    Display display;
    int glyph_wrong;   // at least
    int wrong;         // exactly
    bool colours_lost;  // some colour of the picture shows nowhere
  };
  Display diamonds = good;
  diamonds.glyph_of = [](std::uint8_t c) { return c == kUpperHalf || c == kLowerHalf ? kDiamond : c; };
  Display other_letter = good;
  other_letter.glyph_of = [](std::uint8_t c) { return c == 'E' ? static_cast<std::uint8_t>('F') : c; };
  Display eight_colours = good;
  eight_colours.colour_of = [](int colour) { return colour & 0x07; };
  Display black = good;
  black.colour_of = [](int) { return 0; };
  const int halves = CellsWhere([](const Cell& cell) { return cell.character == kUpperHalf || cell.character == kLowerHalf; });
  const int letters = CellsWhere([](const Cell& cell) { return cell.character == 'E'; });
  const int bright = CellsWhere([](const Cell& cell) { return !Blank(cell) && (cell.attribute & 0x08) != 0; });
  const int not_black = CellsWhere([](const Cell& cell) { return (cell.attribute & 0x70) != 0 || !Blank(cell); });
  const Case cases[] = {{"half blocks drawn as a diamond", diamonds, halves, halves, false},
                        {"an E drawn as an F", other_letter, letters, letters, false},
                        {"a 512-glyph font's 8 colours", eight_colours, 0, bright, true},
                        {"a black screen", black, 1, not_black, true}};
  for (const Case& c : cases) {
    // The chart is drawn with the known font; only the lock's screen has the fault.
    const console_check::Seen seen =
        console_check::CompareSeen(Picture(), good.Draw(console_check::ChartScreen()), c.display.Draw(Picture()));
    EXPECT_TRUE(seen.learned) << c.name;
    EXPECT_EQ(seen.wrong, c.wrong) << c.name << ": " << seen.report;
    EXPECT_GE(seen.glyph_wrong, c.glyph_wrong) << c.name;
    EXPECT_GT(c.wrong, 0) << c.name;
    EXPECT_EQ(seen.colours_shown < seen.colours_expected, c.colours_lost) << c.name;
    EXPECT_NE(seen.report.find("cell "), std::string::npos) << c.name << ": the differing cells are named";
  }
}

TEST(ConsoleSeen, RefusesAChartThatIsNoKnownFont) {
  Display eight_colours{{8, 16}, true};
  eight_colours.colour_of = [](int colour) { return colour & 0x07; };
  Display no_half_blocks{{8, 16}, true};
  no_half_blocks.glyph_of = [](std::uint8_t c) { return c == kUpperHalf ? kDiamond : c; };
  for (const Display& chart : {eight_colours, no_half_blocks}) {
    const Display good{{8, 16}, true};
    const console_check::Seen seen =
        console_check::CompareSeen(Picture(), chart.Draw(console_check::ChartScreen()), good.Draw(Picture()));
    EXPECT_FALSE(seen.learned) << seen.report;
  }
}

// A boot loader's screen, of which the tests hold no table, is read back as its
// text whatever its colours: a box of line glyphs, a highlighted row, a prompt.
TEST(ConsoleSeen, ReadsAnyScreenAsText) {
  Screen screen{};
  const auto put = [&screen](int row, int column, const std::string& text, std::uint8_t attribute) {
    for (char c : text) screen[row][column++] = {static_cast<std::uint8_t>(c), attribute};
  };
  put(1, 27, "GNU GRUB  version 2.06", 0x07);
  screen[3][1] = {0xDA, 0x07};
  screen[3][2] = {0xC4, 0x07};
  put(4, 3, "*Debian GNU/Linux", 0x70);
  put(20, 0, "Enter username:", 0x07);
  const Display display{{8, 16}, true};
  std::string text;
  ASSERT_TRUE(console_check::ReadText(display.Draw(console_check::ChartScreen()), display.Draw(screen), text)) << text;
  EXPECT_NE(text.find("\n                           GNU GRUB  version 2.06\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n \u250C\u2500\n   *Debian GNU/Linux\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nEnter username:\n"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);

  Display black = display;
  black.colour_of = [](int) { return 0; };
  ASSERT_TRUE(console_check::ReadText(display.Draw(console_check::ChartScreen()), black.Draw(screen), text));
  EXPECT_EQ(text.find_first_not_of('\n'), std::string::npos) << "a black screen reads as blank: " << text;
}

}  // namespace
