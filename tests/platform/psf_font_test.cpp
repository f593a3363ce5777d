// Console font files: reading PSF files of both versions with their Unicode
// tables, and a kept font written back whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/linux/psf_font.h"
#include "tests/platform/psf_bytes.h"

namespace {

using platform::CellSize;
using platform::FontMapping;
using platform::PsfFont;
using psf_bytes::Bytes;
using psf_bytes::Parsed;
using psf_bytes::Psf2;

// Both tables hold plain characters and a sequence, so each half checks that the lookup finds the
// former and skips the latter.
TEST(PsfFont, ReadsBothVersionsWithTheirUnicodeTables) {
  // Version 1: 256 glyphs of 8x4, a UCS-2 table where glyph 1 draws 'A' and U+0391
  // and glyph 2 a sequence only.
  Bytes psf1 = {0x36, 0x04, 0x02, 4};
  // Every row of a glyph holds the glyph's own number, so the first byte of glyph 7, at offset 4 *
  // 7 = 28, must read 7.
  for (int glyph = 0; glyph < 256; ++glyph) {
    for (int row = 0; row < 4; ++row) psf1.push_back(static_cast<std::uint8_t>(glyph));
  }
  const std::vector<std::vector<std::uint16_t>> psf1_table = {
      {}, {'A', 0x0391}, {0xFFFE, 'e', 0x0301}};
  // The table needs an entry for each of the 256 glyphs: those past the three listed get only the
  // terminator 0xFFFF.
  for (int glyph = 0; glyph < 256; ++glyph) {
    if (static_cast<std::size_t>(glyph) < psf1_table.size()) {
      for (std::uint16_t unit : psf1_table[static_cast<std::size_t>(glyph)]) {
        // Units are stored low byte first: U+0391 goes out as 91 03.
        psf1.push_back(static_cast<std::uint8_t>(unit));
        psf1.push_back(static_cast<std::uint8_t>(unit >> 8));
      }
    }
    psf1.push_back(0xFF);
    psf1.push_back(0xFF);
  }
  const PsfFont version1 = Parsed(psf1);
  EXPECT_EQ(version1.cell, (CellSize{8, 4}));
  EXPECT_EQ(version1.glyph_count, 256);
  EXPECT_EQ(version1.glyphs[4 * 7], 7);
  EXPECT_EQ(platform::GlyphOf(version1, U'A'), 1);
  EXPECT_EQ(platform::GlyphOf(version1, U'\u0391'), 1);
  EXPECT_EQ(platform::GlyphOf(version1, U'e'), -1) << "a sequence is not a single character";

  // A 12-pixel row takes two bytes, so three rows make the 6 bytes per glyph expected below.
  const Bytes psf2 = Psf2({12, 3}, 4, {{U'x'}, {}, {0xFE, U'a', U'b'}, {U'\u2588', U'\u2593'}});
  const PsfFont version2 = Parsed(psf2);
  EXPECT_EQ(version2.cell, (CellSize{12, 3}));
  EXPECT_EQ(version2.glyph_bytes, 6u);
  EXPECT_EQ(platform::GlyphOf(version2, U'x'), 0);
  EXPECT_EQ(platform::GlyphOf(version2, U'\u2593'), 3);
  EXPECT_EQ(platform::GlyphOf(version2, U'a'), -1);
  FontMapping mappings[8];
  // Glyph 0 gives one mapping and glyph 3 gives two; the empty entry and the sequence add none.
  ASSERT_EQ(platform::FontMappings(version2, mappings, 8), 3u);
  EXPECT_EQ(mappings[1].code_point, U'\u2588');
  EXPECT_EQ(mappings[1].glyph, 3);
}

TEST(PsfFont, RefusesWhatTheKernelCouldNotTake) {
  // 32 header bytes and 256 * 16 bytes of glyphs, 4128 in all, with no table after them.
  Bytes good = Psf2({8, 16}, 256, {});
  struct Case {
    const char* what;
    std::size_t offset;  // of the little-endian word changed
    std::uint32_t value;
  };
  const Case cases[] = {
      {"no glyphs", 16, 0},       {"too many glyphs", 16, 513}, {"wrong glyph size", 20, 15},
      {"too tall", 24, 33},       {"too wide", 28, 33},         {"header past the end", 8, 1u << 30},
      {"glyphs past the end", 16, 300},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one changed word from carrying over into the next.
    Bytes bytes = good;
    for (int i = 0; i < 4; ++i) bytes[c.offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c.value >> (8 * i));
    PsfFont font;
    EXPECT_FALSE(platform::ParsePsf(bytes.data(), bytes.size(), font)) << c.what;
  }
  PsfFont font;
  // With no table, the missing byte is the last row of the last glyph.
  EXPECT_FALSE(platform::ParsePsf(good.data(), good.size() - 1, font)) << "cut short";
  const Bytes psf1_short = {0x36, 0x04, 0x00, 16, 0, 0};
  EXPECT_FALSE(platform::ParsePsf(psf1_short.data(), psf1_short.size(), font)) << "version 1 cut short";
  const Bytes other = {'P', 'K', 3, 4, 0, 0, 0, 0};
  EXPECT_FALSE(platform::ParsePsf(other.data(), other.size(), font)) << "not a font";
}

TEST(PsfFont, AKeptFontComesBackWhole) {
  // A 512-glyph 9x16 font in the kernel's layout, with a table the kernel gave.
  const CellSize cell = {9, 16};
  // The kernel's layout gives each glyph 32 rows whatever its height: at two bytes a row that is
  // 64 bytes, the last 32 left zero here.
  std::vector<std::uint8_t> kernel(512 * 32 * 2, 0);
  for (int glyph = 0; glyph < 512; ++glyph) {
    for (int row = 0; row < 16; ++row) {
      // The sum wraps at 256, so glyphs 44 and 300 look alike; only the mappings tell them apart.
      kernel[static_cast<std::size_t>(glyph * 64 + row * 2)] = static_cast<std::uint8_t>(glyph + row);
      kernel[static_cast<std::size_t>(glyph * 64 + row * 2 + 1)] = 0x80;
    }
  }
  // One glyph has two characters, and glyph 0x1DB (475) comes before 300, so the list is not in
  // glyph order.
  const FontMapping kept[] = {{U'A', 65}, {U'\u0391', 65}, {U'\u2588', 0x1DB}, {U'\u00E9', 300}};
  std::vector<std::uint8_t> file(kernel.size() + 1024);
  const std::size_t length = platform::WritePsf2(cell, 512, kernel.data(), kept, 4, file.data(), file.size());
  ASSERT_GT(length, 0u);
  // The parser must see only the bytes written; `back` then points into `file`, which has to stay
  // unchanged until the last lookup.
  file.resize(length);
  const PsfFont back = Parsed(file);
  EXPECT_EQ(back.cell, cell);
  EXPECT_EQ(back.glyph_count, 512);
  // The 0x55 filling exposes any byte the conversion leaves unwritten, including the zero rows
  // below the 16 used.
  std::vector<std::uint8_t> again(kernel.size(), 0x55);
  platform::ToKernelLayout(back, again.data());
  EXPECT_EQ(again, kernel);
  FontMapping mappings[8];
  ASSERT_EQ(platform::FontMappings(back, mappings, 8), 4u);
  EXPECT_EQ(platform::GlyphOf(back, U'\u0391'), 65);
  EXPECT_EQ(platform::GlyphOf(back, U'\u2588'), 0x1DB);
  EXPECT_EQ(platform::GlyphOf(back, U'\u00E9'), 300);
  // The glyphs alone need 512 * 32 = 16384 bytes.
  std::vector<std::uint8_t> small(4000);
  EXPECT_EQ(platform::WritePsf2(cell, 512, kernel.data(), kept, 4, small.data(), small.size()), 0u)
      << "too small a buffer";
}

}  // namespace
