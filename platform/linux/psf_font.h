// Console fonts as pure bytes: reading PSF files (versions 1 and 2), choosing the
// cell size that makes a console 80x25, and building a code page 437 font of that
// size from another font by scaling its glyphs. Nothing here touches the system.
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

// The cell that turns a console of `columns` x `rows` cells of `current` into one
// that holds 80x25 as nearly as the kernel's limits allow. Zero when the console is
// no larger than 80x25, or when it already has that cell.
CellSize CellFor80x25(int columns, int rows, CellSize current);

// Which of `sources` to scale to `target`: the same size first, then one that
// scales by whole numbers (the larger the better), then the largest that fits
// inside the target, then the smallest. -1 when there are none.
int ChooseSource(CellSize target, const CellSize* sources, int count);

// Code page 437 in the kernel's layout: glyph N draws byte N, taken by its Unicode
// table from the first of `sources` that has it and scaled to `cell`. `out` holds
// kCp437Glyphs glyphs of kKernelGlyphRows rows; `mappings` gets, for each drawn
// byte, its character. Returns how many mappings were written (bytes no source
// can draw stay blank).
std::size_t BuildCp437Font(const PsfFont* sources, int source_count, CellSize cell, std::uint8_t* out,
                           FontMapping* mappings);

// Copies `source` glyphs into the kernel's layout (kKernelGlyphRows rows each).
void ToKernelLayout(const PsfFont& source, std::uint8_t* out);

// A version 2 PSF file of a font in the kernel's layout with its Unicode table, for
// handing back later. Returns its length, 0 when `capacity` is too small.
std::size_t WritePsf2(CellSize cell, int glyph_count, const std::uint8_t* kernel_glyphs,
                      const FontMapping* mappings, std::size_t mapping_count, std::uint8_t* out,
                      std::size_t capacity);

}  // namespace platform
