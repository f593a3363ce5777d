// Console font files as read from disk: any bytes either fail to parse or give a
// font whose glyphs and table lie inside them, and building code page 437 from it
// at any cell size stays inside the kernel's layout. A font written back after
// that parses again to the same cell and glyph count.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/linux/glyph_shaping.h"
#include "platform/linux/psf_font.h"

namespace {

void Fail(int line) {
  std::fprintf(stderr, "%s:%d: property does not hold\n", __FILE__, line);
  std::abort();
}
#define Require(condition) ((condition) ? void() : Fail(__LINE__))

std::uint8_t kernel[platform::kMaxKernelFontBytes];
std::uint8_t written[platform::kMaxKernelFontBytes + 8192];
platform::FontMapping mappings[1024];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the cell to build; the rest is the file.
  const platform::CellSize cell = {1 + data[0] % platform::kMaxCellSide, 1 + (data[0] * 7) % platform::kMaxCellSide};
  const std::uint8_t* file = data + 1;
  const std::size_t length = size - 1;
  platform::PsfFont font;
  if (!platform::ParsePsf(file, length, font)) return 0;
  Require(font.glyphs >= file && font.glyphs + font.glyph_bytes * static_cast<std::size_t>(font.glyph_count) <= file + length);
  Require(font.table == nullptr || font.table + font.table_length == file + length);
  Require(font.cell.width >= 1 && font.cell.width <= platform::kMaxCellSide);
  Require(font.cell.height >= 1 && font.cell.height <= platform::kMaxCellSide);
  const std::size_t count = platform::FontMappings(font, mappings, 1024);
  for (std::size_t i = 0; i < count; ++i) Require(mappings[i].glyph < font.glyph_count);
  const std::size_t built = platform::BuildCp437Font(&font, 1, cell, kernel, mappings);
  for (std::size_t i = 0; i < built; ++i) Require(mappings[i].glyph >= 1 && mappings[i].glyph < platform::kCp437Glyphs);
  platform::ToKernelLayout(font, kernel);
  const std::size_t kept = platform::FontMappings(font, mappings, 1024);
  const std::size_t again_length =
      platform::WritePsf2(font.cell, font.glyph_count, kernel, mappings, kept, written, sizeof written);
  if (again_length == 0) return 0;
  platform::PsfFont again;
  Require(platform::ParsePsf(written, again_length, again));
  Require(again.cell == font.cell && again.glyph_count == font.glyph_count);
  return 0;
}
