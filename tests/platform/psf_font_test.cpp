// Console fonts: reading PSF files, the cell that makes a console 80x25, and the
// code page 437 font built from other fonts by scaling.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/psf_font.h"

namespace {

using platform::CellSize;
using platform::FontMapping;
using platform::PsfFont;

using Bytes = std::vector<std::uint8_t>;

void PutLittle32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutUtf8(Bytes& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<std::uint8_t>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<std::uint8_t>(0xC0 | code_point >> 6));
    out.push_back(static_cast<std::uint8_t>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<std::uint8_t>(0xE0 | code_point >> 12));
    out.push_back(static_cast<std::uint8_t>(0x80 | (code_point >> 6 & 0x3F)));
    out.push_back(static_cast<std::uint8_t>(0x80 | (code_point & 0x3F)));
  }
}

// A version 2 font of `count` glyphs of `cell`; glyph N has its first byte N and
// the rest 0xFF (or given glyphs), and `table[N]` lists the characters it draws.
Bytes Psf2(CellSize cell, int count, const std::vector<std::vector<char32_t>>& table,
           const Bytes& glyph_bits = {}) {
  const int row_bytes = (cell.width + 7) / 8;
  const int glyph_bytes = row_bytes * cell.height;
  Bytes out = {0x72, 0xB5, 0x4A, 0x86};
  PutLittle32(out, 0);
  PutLittle32(out, 32);
  PutLittle32(out, table.empty() ? 0 : 1);
  PutLittle32(out, static_cast<std::uint32_t>(count));
  PutLittle32(out, static_cast<std::uint32_t>(glyph_bytes));
  PutLittle32(out, static_cast<std::uint32_t>(cell.height));
  PutLittle32(out, static_cast<std::uint32_t>(cell.width));
  for (int glyph = 0; glyph < count; ++glyph) {
    for (int i = 0; i < glyph_bytes; ++i) {
      const std::size_t at = static_cast<std::size_t>(glyph * glyph_bytes + i);
      out.push_back(at < glyph_bits.size() ? glyph_bits[at] : i == 0 ? static_cast<std::uint8_t>(glyph) : 0xFF);
    }
  }
  for (std::size_t glyph = 0; glyph < table.size(); ++glyph) {
    for (char32_t code_point : table[glyph]) {
      if (code_point == 0xFE) {
        out.push_back(0xFE);  // a sequence follows
      } else {
        PutUtf8(out, code_point);
      }
    }
    out.push_back(0xFF);
  }
  return out;
}

// The font points into `bytes`, which must outlive it.
PsfFont Parsed(const Bytes& bytes) {
  PsfFont font;
  EXPECT_TRUE(platform::ParsePsf(bytes.data(), bytes.size(), font));
  return font;
}

TEST(PsfFont, ReadsBothVersionsWithTheirUnicodeTables) {
  // Version 1: 256 glyphs of 8x4, a UCS-2 table where glyph 1 draws 'A' and U+0391
  // and glyph 2 a sequence only.
  Bytes psf1 = {0x36, 0x04, 0x02, 4};
  for (int glyph = 0; glyph < 256; ++glyph) {
    for (int row = 0; row < 4; ++row) psf1.push_back(static_cast<std::uint8_t>(glyph));
  }
  const std::vector<std::vector<std::uint16_t>> psf1_table = {
      {}, {'A', 0x0391}, {0xFFFE, 'e', 0x0301}};
  for (int glyph = 0; glyph < 256; ++glyph) {
    if (static_cast<std::size_t>(glyph) < psf1_table.size()) {
      for (std::uint16_t unit : psf1_table[static_cast<std::size_t>(glyph)]) {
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

  const Bytes psf2 = Psf2({12, 3}, 4, {{U'x'}, {}, {0xFE, U'a', U'b'}, {U'\u2588', U'\u2593'}});
  const PsfFont version2 = Parsed(psf2);
  EXPECT_EQ(version2.cell, (CellSize{12, 3}));
  EXPECT_EQ(version2.glyph_bytes, 6u);
  EXPECT_EQ(platform::GlyphOf(version2, U'x'), 0);
  EXPECT_EQ(platform::GlyphOf(version2, U'\u2593'), 3);
  EXPECT_EQ(platform::GlyphOf(version2, U'a'), -1);
  FontMapping mappings[8];
  ASSERT_EQ(platform::FontMappings(version2, mappings, 8), 3u);
  EXPECT_EQ(mappings[1].code_point, U'\u2588');
  EXPECT_EQ(mappings[1].glyph, 3);
}

TEST(PsfFont, RefusesWhatTheKernelCouldNotTake) {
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
    Bytes bytes = good;
    for (int i = 0; i < 4; ++i) bytes[c.offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c.value >> (8 * i));
    PsfFont font;
    EXPECT_FALSE(platform::ParsePsf(bytes.data(), bytes.size(), font)) << c.what;
  }
  PsfFont font;
  EXPECT_FALSE(platform::ParsePsf(good.data(), good.size() - 1, font)) << "cut short";
  const Bytes psf1_short = {0x36, 0x04, 0x00, 16, 0, 0};
  EXPECT_FALSE(platform::ParsePsf(psf1_short.data(), psf1_short.size(), font)) << "version 1 cut short";
  const Bytes other = {'P', 'K', 3, 4, 0, 0, 0, 0};
  EXPECT_FALSE(platform::ParsePsf(other.data(), other.size(), font)) << "not a font";
}

TEST(PsfFont, ChoosesTheCellThatMakesTheConsole80x25) {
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

TEST(PsfFont, PrefersSourcesThatScaleCleanly) {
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

TEST(PsfFont, BuildsCodePage437InOrderFromSeveralSourcesScaled) {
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

TEST(PsfFont, ScalesByNearestPixel) {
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

TEST(PsfFont, AKeptFontComesBackWhole) {
  // A 512-glyph 9x16 font in the kernel's layout, with a table the kernel gave.
  const CellSize cell = {9, 16};
  std::vector<std::uint8_t> kernel(512 * 32 * 2, 0);
  for (int glyph = 0; glyph < 512; ++glyph) {
    for (int row = 0; row < 16; ++row) {
      kernel[static_cast<std::size_t>(glyph * 64 + row * 2)] = static_cast<std::uint8_t>(glyph + row);
      kernel[static_cast<std::size_t>(glyph * 64 + row * 2 + 1)] = 0x80;
    }
  }
  const FontMapping kept[] = {{U'A', 65}, {U'\u0391', 65}, {U'\u2588', 0x1DB}, {U'\u00E9', 300}};
  std::vector<std::uint8_t> file(kernel.size() + 1024);
  const std::size_t length = platform::WritePsf2(cell, 512, kernel.data(), kept, 4, file.data(), file.size());
  ASSERT_GT(length, 0u);
  file.resize(length);
  const PsfFont back = Parsed(file);
  EXPECT_EQ(back.cell, cell);
  EXPECT_EQ(back.glyph_count, 512);
  std::vector<std::uint8_t> again(kernel.size(), 0x55);
  platform::ToKernelLayout(back, again.data());
  EXPECT_EQ(again, kernel);
  FontMapping mappings[8];
  ASSERT_EQ(platform::FontMappings(back, mappings, 8), 4u);
  EXPECT_EQ(platform::GlyphOf(back, U'\u0391'), 65);
  EXPECT_EQ(platform::GlyphOf(back, U'\u2588'), 0x1DB);
  EXPECT_EQ(platform::GlyphOf(back, U'\u00E9'), 300);
  std::vector<std::uint8_t> small(4000);
  EXPECT_EQ(platform::WritePsf2(cell, 512, kernel.data(), kept, 4, small.data(), small.size()), 0u)
      << "too small a buffer";
}

// The fonts the console is fitted with, as Debian ships them: between them they
// draw every printable byte of code page 437, and every one of them is readable.
TEST(PsfFont, DebiansVgaFontsDrawCodePage437) {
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
