#include "platform/linux/glyph_shaping.h"

#include <cstring>

#include "platform/linux/cp437.h"

namespace platform {
namespace {

constexpr int kScreenWidth = 80;
constexpr int kScreenHeight = 25;

bool Pixel(const std::uint8_t* glyph, int row_bytes, int x, int y) {
  return (glyph[y * row_bytes + x / 8] & (0x80 >> (x % 8))) != 0;
}

// Nearest-neighbour scaling: every target pixel takes the source pixel it covers.
void ScaleGlyph(const std::uint8_t* glyph, CellSize from, CellSize to, std::uint8_t* out) {
  const int from_row_bytes = RowBytes(from.width);
  const int to_row_bytes = RowBytes(to.width);
  for (int y = 0; y < to.height; ++y) {
    for (int x = 0; x < to.width; ++x) {
      if (Pixel(glyph, from_row_bytes, x * from.width / to.width, y * from.height / to.height)) {
        out[y * to_row_bytes + x / 8] = static_cast<std::uint8_t>(out[y * to_row_bytes + x / 8] | 0x80 >> (x % 8));
      }
    }
  }
}

// Lower is better.
int SourceRank(CellSize target, CellSize source) {
  if (source == target) return 0;
  if (target.width % source.width == 0 && target.height % source.height == 0) return 1;
  if (source.width <= target.width && source.height <= target.height) return 2;
  return 3;
}

int Area(CellSize cell) { return cell.width * cell.height; }

bool Better(CellSize target, CellSize a, CellSize b) {
  const int rank_a = SourceRank(target, a);
  const int rank_b = SourceRank(target, b);
  if (rank_a != rank_b) return rank_a < rank_b;
  // Grown, the larger source keeps more detail; shrunk, the smaller loses less.
  return rank_a == 3 ? Area(a) < Area(b) : Area(a) > Area(b);
}

}  // namespace

CellSize CellFor80x25(int columns, int rows, CellSize current, PixelSize screen) {
  if (columns <= kScreenWidth && rows <= kScreenHeight) return {};
  // Known, the screen's own pixels count: its cells may leave up to a cell over.
  const int pixel_width = screen.width > 0 ? screen.width : columns * current.width;
  const int pixel_height = screen.height > 0 ? screen.height : rows * current.height;
  CellSize cell = {pixel_width / kScreenWidth, pixel_height / kScreenHeight};
  if (cell.width > kMaxCellSide) cell.width = kMaxCellSide;
  if (cell.height > kMaxCellSide) cell.height = kMaxCellSide;
  if (cell.width < 1 || cell.height < 1 || cell == current) return {};
  return cell;
}

int ChooseSource(CellSize target, const CellSize* sources, int count) {
  int best = -1;
  for (int i = 0; i < count; ++i) {
    if (best < 0 || Better(target, sources[i], sources[best])) best = i;
  }
  return best;
}

std::size_t BuildCp437Font(const PsfFont* sources, int source_count, CellSize cell, std::uint8_t* out,
                           FontMapping* mappings) {
  const std::size_t glyph_size = static_cast<std::size_t>(kKernelGlyphRows) * RowBytes(cell.width);
  std::memset(out, 0, glyph_size * kCp437Glyphs);
  std::size_t count = 0;
  // 00h has no character of its own: it shows as a blank.
  for (int byte = 1; byte < kCp437Glyphs; ++byte) {
    const char32_t code_point = Cp437ToUnicode(static_cast<std::uint8_t>(byte));
    for (int i = 0; i < source_count; ++i) {
      const int glyph = GlyphOf(sources[i], code_point);
      if (glyph < 0) continue;
      ScaleGlyph(sources[i].glyphs + sources[i].glyph_bytes * static_cast<std::size_t>(glyph), sources[i].cell,
                 cell, out + glyph_size * static_cast<std::size_t>(byte));
      mappings[count++] = {code_point, static_cast<std::uint16_t>(byte)};
      break;
    }
  }
  return count;
}

}  // namespace platform
