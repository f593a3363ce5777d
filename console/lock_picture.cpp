// The lock picture, kept as the picture itself: rows of glyphs and a parallel map
// of attributes, one legend character per cell, turned into the image block when
// the program is compiled.
#include <string_view>

#include "console/screen_image.h"

namespace console {

namespace {

// One shape serves both legends: the value is a glyph code in one and an attribute byte in the
// other. LegendValue searches either of them by name.
struct Legend {
  char name;
  std::uint8_t value;
};

// Picture characters that stand for code page 437 glyphs; any other character is
// itself.
constexpr Legend kGlyphLegend[] = {
    {'#', kFullBlock},      {'^', kUpperHalfBlock}, {'_', kLowerHalfBlock},
    {'-', kHorizontalLine}, {'.', kLightShade},
};

// The high digit of each value is the background and the low digit the foreground, numbered as in
// the VGA palette: 0x4E is yellow (14) on red (4). No value sets the top bit, which text mode can
// take as blinking. Blank cells need the entry for the space too, because PictureIsWhole rejects
// an attribute character without an entry.
constexpr Legend kAttributeLegend[] = {
    {' ', 0x0F},  // white on black
    {'F', 0x19},  // frame: light blue on blue
    {'B', 0x49},  // box: light blue on red
    {'T', 0x4B},  // title: light cyan on red
    {'P', 0x4E},  // prompt and field: yellow on red
    {'W', 0x4F},  // field brackets: white on red
    {'S', 0x08},  // shadow: dark grey on black
};

// The five characters named in kGlyphLegend cannot appear here as themselves: a '.' or '-' typed
// into a caption would come out as shade or line. The half blocks let one cell show two colours,
// so '^' in the top edge is light blue above and red below.
constexpr std::string_view kGlyphRows[kRows] = {
    "                                                                                ",  // 1
    "                                                                                ",  // 2
    "                                                                                ",  // 3
    "                                                                                ",  // 4
    "                                                                                ",  // 5
    "                                                                                ",  // 6
    "                                                                                ",  // 7
    "                  #^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^#                    ",  // 8
    "                  #           TREVOXI GATEWARDS            ##                   ",  // 9
    "                  #                                        ##                   ",  // 10
    "                  #                                        ##                   ",  // 11
    "                  #                                        ##                   ",  // 12
    "                  #                                        ##                   ",  // 13
    "                  #       -------------------------        ##                   ",  // 14
    "                  #             Enter Password:            ##                   ",  // 15
    "                  #            [...............]           ##                   ",  // 16
    "                  #________________________________________##                   ",  // 17
    "                   ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^                   ",  // 18
    "                                                                                ",  // 19
    "                                                                                ",  // 20
    "                                                                                ",  // 21
    "                                                                                ",  // 22
    "                                                                                ",  // 23
    "                                                                                ",  // 24
    "                                                                                ",  // 25
};

// Each character colours the cell at the same row and column of kGlyphRows, so moving something in
// one table means moving it in the other. Of the two full blocks that end a box row, F makes the
// first the light blue frame and S makes the second the dark grey shadow.
constexpr std::string_view kAttributeRows[kRows] = {
    "                                                                                ",  // 1
    "                                                                                ",  // 2
    "                                                                                ",  // 3
    "                                                                                ",  // 4
    "                                                                                ",  // 5
    "                                                                                ",  // 6
    "                                                                                ",  // 7
    "                  FBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBF                    ",  // 8
    "                  FBBBBBBBBBBBTTTTTTTTTTTTTTTTTTTTTTTTTTTTTFS                   ",  // 9
    "                  FBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBFS                   ",  // 10
    "                  FBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBFS                   ",  // 11
    "                  FBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBFS                   ",  // 12
    "                  FBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBFS                   ",  // 13
    "                  FBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBFS                   ",  // 14
    "                  FBBBBBBBBBBBBBPPPPPPPPPPPPPPPPPPPPPPPPPPPFS                   ",  // 15
    "                  FBBBBBBBBBBBBWPPPPPPPPPPPPPPPWWWWWWWWWWWWFS                   ",  // 16
    "                  FBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBFS                   ",  // 17
    "                   SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS                   ",  // 18
    "                                                                                ",  // 19
    "                                                                                ",  // 20
    "                                                                                ",  // 21
    "                                                                                ",  // 22
    "                                                                                ",  // 23
    "                                                                                ",  // 24
    "                                                                                ",  // 25
};

// The legend value of a character; -1 when the legend does not name it.
template <std::size_t N>
constexpr int LegendValue(const Legend (&legend)[N], char name) {
  // The first match wins, so a second entry with the same name would have no effect.
  for (const Legend& entry : legend) {
    if (entry.name == name) return entry.value;
  }
  // The int return type keeps -1 apart from all 256 values an entry can hold.
  return -1;
}

// A character outside the legend passes through as its own code, so '[' becomes 0x5B while '#'
// becomes kFullBlock.
constexpr std::uint8_t GlyphOf(char name) {
  const int glyph = LegendValue(kGlyphLegend, name);
  return static_cast<std::uint8_t>(glyph >= 0 ? glyph : name);
}

// Checks what BuildLockPicture relies on: it indexes each row up to kColumns and casts the
// attribute lookup without testing for -1. Glyph characters need no such check, since GlyphOf
// accepts them all.
constexpr bool PictureIsWhole() {
  for (int row = 0; row < kRows; ++row) {
    // This also catches a row left out of either table, because the array would then end in an
    // empty view of size 0.
    if (kGlyphRows[row].size() != kColumns || kAttributeRows[row].size() != kColumns) return false;
    for (const char name : kAttributeRows[row]) {
      if (LegendValue(kAttributeLegend, name) < 0) return false;
    }
  }
  return true;
}
// Without this, an unnamed attribute character would be cast from -1 to 0xFF and stored as a
// colour.
static_assert(PictureIsWhole(), "every row 80 cells, every attribute named in the legend");

// Writes the low byte first, whatever the byte order of the machine. The value must fit in 16
// bits, as higher bits are dropped: 4000 is 0x0FA0 and is stored as A0 0F.
constexpr void PutWord(ScreenImageBlock& block, std::size_t offset, unsigned value) {
  block.bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
  block.bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Lays out three header words (columns, rows, size of the cell data in bytes), then the cells row
// by row, two bytes each.
constexpr ScreenImageBlock BuildLockPicture() {
  ScreenImageBlock block{};
  PutWord(block, 0, kColumns);
  PutWord(block, 2, kRows);
  PutWord(block, 4, 2 * kRows * kColumns);
  // The cell at zero-based row r and column c lands 2 * (r * 80 + c) bytes past the header. The
  // opening bracket of the field, at row 15 and column 31, is therefore at 2462, stored as 0x5B
  // then 0x4F.
  std::size_t at = kImageHeaderBytes;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      // Glyph first, attribute second, the order of a cell in VGA text memory.
      block.bytes[at++] = GlyphOf(kGlyphRows[row][column]);
      block.bytes[at++] =
          static_cast<std::uint8_t>(LegendValue(kAttributeLegend, kAttributeRows[row][column]));
    }
  }
  return block;
}

}  // namespace

// A constexpr object at namespace scope is private to its source file unless an earlier
// declaration made it extern, so other files depend on such a declaration in an included header.
constexpr ScreenImageBlock LockScreenImageBlock = BuildLockPicture();

// Columns 80, rows 25, 4000 bytes of cells, as little-endian words.
static_assert(LockScreenImageBlock.bytes[0] == 80 && LockScreenImageBlock.bytes[1] == 0);
static_assert(LockScreenImageBlock.bytes[2] == 25 && LockScreenImageBlock.bytes[3] == 0);
// 2 * 25 * 80 = 4000 = 0x0FA0, so a swapped byte order in PutWord would stop the build here.
static_assert(LockScreenImageBlock.bytes[4] == 0xA0 && LockScreenImageBlock.bytes[5] == 0x0F);

}  // namespace console
