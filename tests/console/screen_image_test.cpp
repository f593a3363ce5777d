/*
 * Checks the stored lock picture and the routine that puts such images on the console. The picture
 * tests paint the expected 80 by 25 cells from a table of regions and compare them with the stored
 * bytes. The drawing tests share a fixture in which a console writes to a scripted device, and
 * they read the result back from the console's own record of the screen. Small images built on the
 * spot cover the byte count, the row spacing and the lower edge of the screen.
 */
#include "console/screen_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scripted_device.h"

namespace {

using console::Console;
using console::LockScreenImage;
using console::LockScreenImageBlock;
using console::ShowScreenImage;
using testing_support::ScriptedDevice;

// One region of the lock picture: a rectangle of one character, or a text on
// one row, in one attribute. Later regions lie over earlier ones.
struct Region {
  // Both ends are included and counting starts at 1, so rows 8 to 17 are ten rows.
  int first_row, last_row, first_column, last_column;
  std::uint8_t character;
  // Its length has to match the width of the region, since PaintPicture takes one character per
  // column: columns 31 to 47 need 17.
  std::string_view text;  // when set, the row's characters from first_column on
  std::uint8_t attribute;
};

const Region kPicture[] = {
    {8, 17, 19, 19, 0xDB, {}, 0x19},   // left frame
    {8, 17, 60, 60, 0xDB, {}, 0x19},   // right frame
    {8, 8, 20, 59, 0xDF, {}, 0x49},    // top edge
    {17, 17, 20, 59, 0xDC, {}, 0x49},  // bottom edge
    {9, 16, 20, 59, 0x20, {}, 0x49},   // box interior
    {9, 9, 31, 47, 0, "TREVOXI GATEWARDS", 0x4B},
    {9, 9, 48, 59, 0x20, {}, 0x4B},
    {14, 14, 27, 51, 0xC4, {}, 0x49},  // separator
    {15, 15, 33, 47, 0, "Enter Password:", 0x4E},
    {15, 15, 48, 59, 0x20, {}, 0x4E},
    {16, 16, 32, 32, '[', {}, 0x4F},
    {16, 16, 33, 47, 0xB0, {}, 0x4E},  // entry field
    {16, 16, 48, 48, ']', {}, 0x4F},
    {16, 16, 49, 59, 0x20, {}, 0x4F},
    {9, 17, 61, 61, 0xDB, {}, 0x08},   // right shadow
    {18, 18, 20, 61, 0xDF, {}, 0x08},  // lower shadow
};

// The defaults describe a cell that no region covers. The flag is needed because some regions are
// blank themselves, and the character alone would not tell them from the surroundings.
struct ExpectedCell {
  std::uint8_t character = 0x20;
  std::uint8_t attribute = 0x0F;
  bool in_region = false;
};

using ExpectedPicture = std::vector<std::vector<ExpectedCell>>;

// Regions are laid in table order, so the last one over a cell decides it: row 9, column 31 first
// gets the interior's blank in 0x49, then the T in 0x4B.
ExpectedPicture PaintPicture() {
  ExpectedPicture cells(console::kRows, std::vector<ExpectedCell>(console::kColumns));
  for (const Region& region : kPicture) {
    for (int row = region.first_row; row <= region.last_row; ++row) {
      for (int column = region.first_column; column <= region.last_column; ++column) {
        const std::size_t at = static_cast<std::size_t>(column - region.first_column);
        const std::uint8_t character =
            region.text.empty() ? region.character : static_cast<std::uint8_t>(region.text[at]);
        cells[row - 1][column - 1] = {character, region.attribute, true};
      }
    }
  }
  return cells;
}

// A cell is two bytes, character then attribute, row after row. Row 16, column 33 lies at 2 * (15
// * 80 + 32) = 2464.
const std::uint8_t* ImageCell(int row, int column) {
  return LockScreenImage + 2 * ((row - 1) * console::kColumns + (column - 1));
}

TEST(LockPictureTest, HeaderSaysEightyByTwentyFiveAndFourThousandBytes) {
  // The words are stored low byte first: 0xA0, 0x0F is 0x0FA0 = 4000, which is 80 * 25 cells of
  // two bytes.
  const std::uint8_t header[] = {80, 0, 25, 0, 0xA0, 0x0F};
  EXPECT_EQ(std::vector<std::uint8_t>(LockScreenImageBlock.bytes, LockScreenImageBlock.bytes + 6),
            std::vector<std::uint8_t>(header, header + 6));
  EXPECT_EQ(LockScreenImage, LockScreenImageBlock.bytes + 6);
  EXPECT_EQ(sizeof LockScreenImageBlock.bytes, 6u + 4000u);
}

TEST(LockPictureTest, HoldsEveryRegionAndBlanksElsewhere) {
  const ExpectedPicture expected = PaintPicture();
  std::string wrong;
  int blank_cells = 0;
  for (int row = 1; row <= console::kRows; ++row) {
    for (int column = 1; column <= console::kColumns; ++column) {
      const ExpectedCell& want = expected[row - 1][column - 1];
      const std::uint8_t* cell = ImageCell(row, column);
      // Mismatches are gathered into one string instead of failing at the first, so a single run
      // lists them together.
      if (cell[0] != want.character || cell[1] != want.attribute) {
        char line[80];
        std::snprintf(line, sizeof line, "(%d,%d) holds %02Xh in %02Xh, wanted %02Xh in %02Xh\n",
                      row, column, cell[0], cell[1], want.character, want.attribute);
        wrong += line;
      }
      // Counts untouched cells from the stored bytes, as a check on the region table itself; 1529
      // should remain.
      blank_cells += !want.in_region && cell[0] == 0x20 && cell[1] == 0x0F;
    }
  }
  EXPECT_EQ(wrong, "");
  // The box with frame spans rows 8-17 and columns 19-60, the shadow adds row 18
  // (columns 20-61) and column 61 (rows 9-17).
  EXPECT_EQ(blank_cells, 2000 - 10 * 42 - 42 - 9);
}

class ShowScreenImageTest : public ::testing::Test {
 protected:
  // Counts the cells that have been written since the console was made; a flag that is set adds
  // one.
  int WrittenCells() const {
    int known = 0;
    for (int row = 1; row <= console::kRows; ++row) {
      for (int column = 1; column <= console::kColumns; ++column) {
        known += console.Screen().At(row, column).known;
      }
    }
    return known;
  }

  // Must stay ahead of the console, which is constructed from it: members are initialised in the
  // order of declaration.
  ScriptedDevice device;
  Console console{device};
};

TEST_F(ShowScreenImageTest, CopiesTheWholePictureAndLeavesCursorAndColour) {
  // Yellow on red, 4 * 16 + 14 = 0x4E, differs from the picture's last cell (0x0F), so a colour
  // left behind by the drawing would show at the end.
  console.SetColour(14, 4);
  console.Locate(3, 5);
  ShowScreenImage(console, LockScreenImage, 0);
  for (int row = 1; row <= console::kRows; ++row) {
    for (int column = 1; column <= console::kColumns; ++column) {
      const platform::Cell& cell = console.Screen().At(row, column);
      ASSERT_TRUE(cell.known);
      ASSERT_EQ(cell.character, ImageCell(row, column)[0]) << row << "," << column;
      ASSERT_EQ(cell.attribute, ImageCell(row, column)[1]) << row << "," << column;
    }
  }
  EXPECT_EQ(console.Screen().CursorRow(), 3);
  EXPECT_EQ(console.Screen().CursorColumn(), 5);
  EXPECT_EQ(console.Screen().Attribute(), 0x4E);
}

TEST_F(ShowScreenImageTest, TooSmallADisplayGetsTheMessageOnALineOfItsOwn) {
  // Makes the device report that the screen does not fit, which has to happen before the image is
  // shown.
  device.fits_screen = false;
  console.Locate(5, 1);
  ShowScreenImage(console, LockScreenImage, 0);
  std::string row5;
  for (int column = 1; column <= 22; ++column)
    row5 += static_cast<char>(console.Screen().At(5, column).character);
  EXPECT_EQ(row5, "Unsupported Video Mode");
  EXPECT_EQ(console.Screen().CursorRow(), 6);
  EXPECT_EQ(console.Screen().CursorColumn(), 1);
  // The message has 22 characters, so this also proves that no cell of the picture was drawn and
  // that the line end wrote nothing.
  EXPECT_EQ(WrittenCells(), 22);
}

// A small image: header words, then its cells.
std::vector<std::uint8_t> Image(int columns, int rows, int byte_count) {
  std::vector<std::uint8_t> block;
  for (const int word : {columns, rows, byte_count}) {
    block.push_back(static_cast<std::uint8_t>(word & 0xFF));
    block.push_back(static_cast<std::uint8_t>(word >> 8));
  }
  // Cell i gets its own letter and attribute, so a probe can tell which cell of the image arrived:
  // the fourth is 'd' in 0x13.
  for (int i = 0; i < columns * rows; ++i) {
    block.push_back(static_cast<std::uint8_t>('a' + i));
    block.push_back(static_cast<std::uint8_t>(0x10 + i));
  }
  return block;
}

TEST_F(ShowScreenImageTest, ByteCountZeroDrawsNothing) {
  const std::vector<std::uint8_t> block = Image(2, 2, 0);
  // The routine is handed the address of the cells; the six header bytes lie just before it, as
  // they do for the lock picture.
  ShowScreenImage(console, block.data() + 6, 0);
  EXPECT_EQ(WrittenCells(), 0);
}

TEST_F(ShowScreenImageTest, RowsAre160BytesApartWhateverTheImageWidth) {
  const std::vector<std::uint8_t> block = Image(3, 2, 12);
  // The offset is 636 bytes. The third cell falls on 640, the start of row 5, and the image's
  // second row begins at 636 + 160 = 796, which is row 5, column 79.
  ShowScreenImage(console, block.data() + 6, 160 * 3 + 2 * 78);  // row 4, column 79
  struct Probe {
    int row, column;
    char character;
    std::uint8_t attribute;
  };
  // The third cell of each row runs on into the next row of the display.
  for (const Probe p : {Probe{4, 79, 'a', 0x10}, Probe{4, 80, 'b', 0x11}, Probe{5, 1, 'c', 0x12},
                        Probe{5, 79, 'd', 0x13}, Probe{5, 80, 'e', 0x14}, Probe{6, 1, 'f', 0x15}}) {
    EXPECT_EQ(console.Screen().At(p.row, p.column).character, p.character)
        << p.row << "," << p.column;
    EXPECT_EQ(console.Screen().At(p.row, p.column).attribute, p.attribute)
        << p.row << "," << p.column;
  }
  EXPECT_EQ(WrittenCells(), 6);
}

TEST_F(ShowScreenImageTest, CellsBeyondTheScreenAreDropped) {
  const std::vector<std::uint8_t> block = Image(2, 3, 12);
  // Offset 3680 starts row 24. The third image row would start at 3680 + 320 = 4000, just past the
  // last cell, so 'e' and 'f' are lost and four cells remain.
  ShowScreenImage(console, block.data() + 6, 160 * 23);  // rows 24, 25 and one beyond
  EXPECT_EQ(console.Screen().At(25, 2).character, 'd');
  EXPECT_EQ(WrittenCells(), 4);
}

}  // namespace
