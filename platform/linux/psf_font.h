// Console fonts as pure bytes: reading PSF files (versions 1 and 2), their Unicode
// tables, the kernel's layout of glyphs, and writing a font back as a file.
// Nothing here touches the system.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The kernel takes glyphs of at most 32x32 pixels, each stored as 32 rows.
inline constexpr int kMaxCellSide = 32;
inline constexpr int kKernelGlyphRows = 32;
inline constexpr int kMaxKernelGlyphs = 512;
inline constexpr std::size_t kMaxKernelFontBytes =
    static_cast<std::size_t>(kMaxKernelGlyphs) * kKernelGlyphRows * ((kMaxCellSide + 7) / 8);
// A code page 437 font has one glyph per byte.
inline constexpr int kCp437Glyphs = 256;

struct CellSize {
  int width = 0;
  int height = 0;
  bool operator==(const CellSize&) const = default;
};

inline int RowBytes(int width) { return (width + 7) / 8; }

// A parsed PSF file; the pointers point into the bytes it was parsed from.
struct PsfFont {
  CellSize cell;
  int glyph_count = 0;
  std::size_t glyph_bytes = 0;          // bytes of one glyph: height rows of RowBytes(width)
  const std::uint8_t* glyphs = nullptr;
  const std::uint8_t* table = nullptr;  // the Unicode table, null when there is none
  std::size_t table_length = 0;
  bool utf8_table = false;              // version 2 tables are UTF-8, version 1 UCS-2
};

// One entry of a font's Unicode table: this character is drawn with this glyph.
struct FontMapping {
  char32_t code_point = 0;
  std::uint16_t glyph = 0;
};

// False for anything that is not a whole PSF font the kernel could take.
bool ParsePsf(const std::uint8_t* bytes, std::size_t length, PsfFont& font);

// The single characters of the font's Unicode table (sequences are left out),
// at most `capacity` of them; returns how many were written.
std::size_t FontMappings(const PsfFont& font, FontMapping* out, std::size_t capacity);

// The glyph that draws `code_point`, or -1 when the table has none.
int GlyphOf(const PsfFont& font, char32_t code_point);

// Copies `source` glyphs into the kernel's layout (kKernelGlyphRows rows each).
void ToKernelLayout(const PsfFont& source, std::uint8_t* out);

// A version 2 PSF file of a font in the kernel's layout with its Unicode table, for
// handing back later. Returns its length, 0 when `capacity` is too small.
std::size_t WritePsf2(CellSize cell, int glyph_count, const std::uint8_t* kernel_glyphs,
                      const FontMapping* mappings, std::size_t mapping_count, std::uint8_t* out,
                      std::size_t capacity);

}  // namespace platform
