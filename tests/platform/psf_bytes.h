// PSF font files made in memory for the font tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/linux/psf_font.h"

namespace psf_bytes {

using platform::CellSize;
using platform::PsfFont;

using Bytes = std::vector<std::uint8_t>;

inline void PutLittle32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void PutUtf8(Bytes& out, char32_t code_point) {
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
inline Bytes Psf2(CellSize cell, int count, const std::vector<std::vector<char32_t>>& table,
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
inline PsfFont Parsed(const Bytes& bytes) {
  PsfFont font;
  EXPECT_TRUE(platform::ParsePsf(bytes.data(), bytes.size(), font));
  return font;
}

}  // namespace psf_bytes
