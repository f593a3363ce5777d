// Shaping a console font: the cell that makes a console 80x25, the source font
// that scales best to it, and the code page 437 font built from several by scaling.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/glyph_shaping.h"
#include "platform/linux/virtual_console.h"
#include "tests/platform/psf_bytes.h"

namespace {

using platform::CellSize;
using platform::FontMapping;
using platform::PsfFont;
using psf_bytes::Bytes;
using psf_bytes::Parsed;
using psf_bytes::Psf2;

TEST(GlyphShaping, ChoosesTheCellThatMakesTheConsole80x25) {
  struct Case {
    int columns, rows;
    CellSize current, expected;
  };
  const Case cases[] = {
      {160, 50, {8, 16}, {16, 32}},  // 1280x800: exactly 80x25
      {240, 67, {8, 16}, {24, 32}},  // 1920x1080: as tall as the kernel allows
      {128, 48, {8, 16}, {12, 30}},  // 1024x768
      {100, 37, {8, 16}, {10, 23}},  // 800x600
      {80, 25, {8, 16}, {}},         // VGA text, or already fitted
      {80, 25, {16, 32}, {}},
      {60, 20, {8, 16}, {}},         // smaller: nothing to win
      {120, 60, {16, 32}, {24, 32}},
      {100, 30, {8, 16}, {10, 19}},
      {85, 26, {16, 32}, {17, 32}},  // 1360x832, held at the tallest cell
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::CellFor80x25(c.columns, c.rows, c.current), c.expected)
        << c.columns << "x" << c.rows << " of " << c.current.width << "x" << c.current.height;
  }
}

// A frame buffer console starts with 8x16 cells; the cell chosen from the screen's
// pixels makes the console 80x25 where they divide, else the nearest size that
// holds it, with the screen in the middle: the black left over on either side
// differs by no more than a cell.
TEST(GlyphShaping, CommonModesShowTheScreenWholeAndCentred) {
  struct Mode {
    int width, height;
    CellSize cell;
    int columns, rows, top, left;
  };
  const Mode modes[] = {
      {640, 480, {8, 19}, 80, 25, 0, 0},
      {800, 600, {10, 24}, 80, 25, 0, 0},
      {1024, 768, {12, 30}, 85, 25, 0, 3},
      {1280, 800, {16, 32}, 80, 25, 0, 0},
      {1280, 1024, {16, 32}, 80, 32, 4, 0},
      {1920, 1080, {24, 32}, 80, 33, 4, 0},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(testing::Message() << m.width << "x" << m.height);
    const CellSize start = {8, 16};
    const CellSize cell = platform::CellFor80x25(m.width / start.width, m.height / start.height, start,
                                                 {m.width, m.height});
    ASSERT_EQ(cell, m.cell);
    const int columns = m.width / cell.width;
    const int rows = m.height / cell.height;
    EXPECT_EQ(columns, m.columns);
    EXPECT_EQ(rows, m.rows);
    int top = -1;
    int left = -1;
    platform::CentredScreen(rows, columns, top, left);
    EXPECT_EQ(top, m.top);
    EXPECT_EQ(left, m.left);
    const int left_black = left * cell.width;
    const int right_black = m.width - (left + platform::kScreenColumns) * cell.width;
    const int top_black = top * cell.height;
    const int bottom_black = m.height - (top + platform::kScreenRows) * cell.height;
    EXPECT_GE(right_black, 0);
    EXPECT_GE(bottom_black, 0);
    EXPECT_LE(std::abs(left_black - right_black), cell.width) << left_black << " px left, " << right_black << " right";
    EXPECT_LE(std::abs(top_black - bottom_black), cell.height) << top_black << " px above, " << bottom_black << " below";
  }
}

TEST(GlyphShaping, KeepsTheScreenAtTheTopLeftOfAConsoleNoLargerThanIt) {
  const int sizes[][2] = {{25, 80}, {24, 80}, {25, 70}, {10, 10}};
  for (const auto& size : sizes) {
    int top = -1;
    int left = -1;
    platform::CentredScreen(size[0], size[1], top, left);
    EXPECT_EQ(top, 0) << size[0] << "x" << size[1];
    EXPECT_EQ(left, 0) << size[0] << "x" << size[1];
  }
}

TEST(GlyphShaping, PrefersSourcesThatScaleCleanly) {
  const CellSize sources[] = {{8, 8}, {8, 14}, {8, 16}, {16, 28}, {16, 32}};
  struct Case {
    CellSize target;
    int expected;
  };
  const Case cases[] = {
      {{16, 32}, 4},  // the same size
      {{24, 32}, 2},  // 8x16 three times as wide, twice as tall
      {{16, 16}, 2},  // 8x16 twice as wide
      {{8, 28}, 1},   // 8x14 twice as tall, beats the 16x28 shrunk
      {{12, 30}, 2},  // none cleanly: the largest that fits inside
      {{6, 10}, 0},   // all larger: the smallest loses least
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::ChooseSource(c.target, sources, 5), c.expected) << c.target.width << "x" << c.target.height;
  }
  EXPECT_EQ(platform::ChooseSource({16, 32}, sources, 0), -1);
}

TEST(GlyphShaping, BuildsCodePage437InOrderFromSeveralSourcesScaled) {
  // 2x2 glyphs: glyph 0 is the full block, glyph 1 the upper half.
  const Bytes bits = {0xC0, 0xC0, 0xC0, 0x00};
  const Bytes first_bytes = Psf2({2, 2}, 2, {{U'\u2588'}, {U'A'}}, bits);
  const PsfFont first = Parsed(first_bytes);
  // The second source alone has the upper half block, and a full block that must lose.
  const Bytes second_bytes = Psf2({2, 2}, 2, {{U'\u2580'}, {U'\u2588'}}, {0xC0, 0x00, 0x00, 0x00});
  const PsfFont second = Parsed(second_bytes);
  const PsfFont sources[] = {first, second};
  std::vector<std::uint8_t> out(256 * 32 * 1, 0xAA);
  FontMapping mappings[256];
  const std::size_t count = platform::BuildCp437Font(sources, 2, {4, 4}, out.data(), mappings);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(mappings[0].code_point, U'A');
  EXPECT_EQ(mappings[0].glyph, 'A');
  EXPECT_EQ(mappings[1].code_point, U'\u2588');
  EXPECT_EQ(mappings[1].glyph, 0xDB);
  EXPECT_EQ(mappings[2].glyph, 0xDF);
  const auto rows = [&](int glyph) { return std::vector<std::uint8_t>(out.begin() + glyph * 32, out.begin() + glyph * 32 + 32); };
  std::vector<std::uint8_t> full(32, 0);
  std::vector<std::uint8_t> upper(32, 0);
  for (int row = 0; row < 4; ++row) full[static_cast<std::size_t>(row)] = 0xF0;
  for (int row = 0; row < 2; ++row) upper[static_cast<std::size_t>(row)] = 0xF0;
  EXPECT_EQ(rows(0xDB), full) << "the first source's block, doubled";
  EXPECT_EQ(rows(0xDF), upper) << "the second source fills what the first lacks";
  EXPECT_EQ(rows('A'), upper);
  EXPECT_EQ(rows('B'), std::vector<std::uint8_t>(32, 0)) << "what no source draws stays blank";
}

TEST(GlyphShaping, ScalesByNearestPixel) {
  // One 3x2 glyph: a diagonal-ish pattern 101 / 010, grown to 6x3 and shrunk to 2x1.
  const Bytes source_bytes = Psf2({3, 2}, 1, {{U'A'}}, {0xA0, 0x40});
  const PsfFont source = Parsed(source_bytes);
  struct Case {
    CellSize cell;
    std::vector<std::uint8_t> rows;
  };
  const Case cases[] = {
      {{6, 4}, {0xCC, 0xCC, 0x30, 0x30}},
      {{6, 3}, {0xCC, 0xCC, 0x30}},
      {{2, 1}, {0x80}},
      {{3, 2}, {0xA0, 0x40}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out(256 * 32);
    FontMapping mappings[256];
    platform::BuildCp437Font(&source, 1, c.cell, out.data(), mappings);
    const std::vector<std::uint8_t> got(out.begin() + 'A' * 32, out.begin() + 'A' * 32 + static_cast<long>(c.rows.size()));
    EXPECT_EQ(got, c.rows) << c.cell.width << "x" << c.cell.height;
  }
}

// The fonts the console is fitted with, as Debian ships them: between them they
// draw every printable byte of code page 437, and every one of them is readable.
TEST(GlyphShaping, DebiansVgaFontsDrawCodePage437) {
  const char* files[] = {"Uni2-VGA32x16", "Uni2-VGA28x16", "Uni2-VGA16", "Uni2-VGA14", "Uni2-VGA8"};
  std::vector<Bytes> contents;
  std::vector<PsfFont> fonts;
  for (const char* name : files) {
    const std::string path = std::string("/usr/share/consolefonts/") + name + ".psf.gz";
    gzFile file = gzopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr) << path << " (Debian's console-setup-linux)";
    Bytes bytes(256 * 1024);
    const int length = gzread(file, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(file);
    bytes.resize(static_cast<std::size_t>(length));
    contents.push_back(std::move(bytes));
  }
  for (const Bytes& bytes : contents) fonts.push_back(Parsed(bytes));
  std::vector<std::uint8_t> out(256 * 32 * 2);
  FontMapping mappings[256];
  const std::size_t count = platform::BuildCp437Font(fonts.data(), static_cast<int>(fonts.size()), {16, 32},
                                                     out.data(), mappings);
  std::vector<bool> drawn(256, false);
  for (std::size_t i = 0; i < count; ++i) drawn[mappings[i].glyph] = true;
  for (int byte = 0x20; byte < 0x100; ++byte) {
    EXPECT_TRUE(drawn[static_cast<std::size_t>(byte)]) << "code page 437 byte " << std::hex << byte;
  }
  for (int byte = 1; byte < 0x20; ++byte) {
    if (byte == 0x10 || byte == 0x11) continue;  // the triangles none of them has
    EXPECT_TRUE(drawn[static_cast<std::size_t>(byte)]) << "code page 437 byte " << std::hex << byte;
  }
}

}  // namespace
