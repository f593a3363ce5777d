#include "platform/linux/psf_font.h"

#include <cstring>

namespace platform {
namespace {

constexpr std::uint8_t kPsf1Magic[2] = {0x36, 0x04};
constexpr std::uint8_t kPsf1Mode512 = 0x01;
constexpr std::uint8_t kPsf1ModeTable = 0x06;  // a Unicode table, with or without sequences
constexpr std::uint16_t kPsf1Separator = 0xFFFF;
constexpr std::uint16_t kPsf1StartSequence = 0xFFFE;

constexpr std::uint8_t kPsf2Magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr std::uint32_t kPsf2HeaderSize = 32;
constexpr std::uint32_t kPsf2HasTable = 0x01;
// Neither 0xFF nor 0xFE occurs in well-formed UTF-8, so these markers cannot be mistaken for part
// of a character.
constexpr std::uint8_t kPsf2Separator = 0xFF;
constexpr std::uint8_t kPsf2StartSequence = 0xFE;

std::uint32_t Little32(const std::uint8_t* bytes) {
  // Built by shifts, so neither the host's byte order nor the alignment of `bytes` matters. The
  // casts come first because a byte promoted to int could overflow when shifted by 24.
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void PutLittle32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool ParsePsf1(const std::uint8_t* bytes, std::size_t length, PsfFont& font) {
  if (length < 4) return false;
  const std::uint8_t mode = bytes[2];
  // The width is fixed at 8, so a row is one byte and the height doubles as the glyph size. `font`
  // is filled before the checks below, so its contents mean nothing after a false return.
  font.cell = {8, bytes[3]};
  font.glyph_count = (mode & kPsf1Mode512) != 0 ? 512 : 256;
  font.glyph_bytes = bytes[3];
  // With 256 glyphs of height 16 this is 4 + 16 * 256 = 4100; whatever follows is the table.
  const std::size_t glyph_end = 4 + font.glyph_bytes * static_cast<std::size_t>(font.glyph_count);
  if (font.cell.height == 0 || font.cell.height > kMaxCellSide || glyph_end > length) return false;
  font.glyphs = bytes + 4;
  if ((mode & kPsf1ModeTable) != 0) {
    font.table = bytes + glyph_end;
    font.table_length = length - glyph_end;
  }
  font.utf8_table = false;
  return true;
}

bool ParsePsf2(const std::uint8_t* bytes, std::size_t length, PsfFont& font) {
  if (length < kPsf2HeaderSize) return false;
  const std::uint32_t header_size = Little32(bytes + 8);
  const std::uint32_t flags = Little32(bytes + 12);
  const std::uint32_t count = Little32(bytes + 16);
  const std::uint32_t glyph_bytes = Little32(bytes + 20);
  const std::uint32_t height = Little32(bytes + 24);
  const std::uint32_t width = Little32(bytes + 28);
  // These limits come before the arithmetic below: they keep the cast of `width` in range and a
  // glyph at no more than 32 * 4 = 128 bytes.
  if (width == 0 || width > kMaxCellSide || height == 0 || height > kMaxCellSide) return false;
  if (count == 0 || count > kMaxKernelGlyphs) return false;
  // Rows are padded to whole bytes: a 10x20 cell needs 20 * 2 = 40 bytes per glyph.
  if (glyph_bytes != height * static_cast<std::uint32_t>(RowBytes(static_cast<int>(width)))) return false;
  // The glyphs start where the file says, not at a fixed 32, so a longer header is skipped over.
  if (header_size < kPsf2HeaderSize || header_size > length) return false;
  const std::size_t glyph_end = header_size + static_cast<std::size_t>(glyph_bytes) * count;
  if (glyph_end > length) return false;
  font.cell = {static_cast<int>(width), static_cast<int>(height)};
  font.glyph_count = static_cast<int>(count);
  font.glyph_bytes = glyph_bytes;
  font.glyphs = bytes + header_size;
  if ((flags & kPsf2HasTable) != 0) {
    font.table = bytes + glyph_end;
    font.table_length = length - glyph_end;
  }
  font.utf8_table = true;
  return true;
}

// Decodes one UTF-8 character at `bytes`; its length, 0 when it is not well formed.
int DecodeUtf8(const std::uint8_t* bytes, std::size_t left, char32_t& code_point) {
  // Reads the first byte unchecked, so `left` must be at least 1; the loop in WalkTable sees to
  // that.
  const std::uint8_t lead = bytes[0];
  int length = 0;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code_point = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code_point = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code_point = lead & 0x07u;
  } else {
    return 0;
  }
  // A character cut off by the end of the table is refused before its missing bytes are read.
  if (static_cast<std::size_t>(length) > left) return 0;
  for (int i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 94 80 starts as 2, becomes 0x94, then 0x2500.
    code_point = code_point << 6 | (bytes[i] & 0x3Fu);
  }
  return length;
}

// Writes up to four bytes without knowing the room left, so the caller checks first. U+00E9
// becomes C3 A9.
int EncodeUtf8(char32_t code_point, std::uint8_t* out) {
  if (code_point < 0x80) {
    out[0] = static_cast<std::uint8_t>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<std::uint8_t>(0xC0 | code_point >> 6);
    out[1] = static_cast<std::uint8_t>(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    out[0] = static_cast<std::uint8_t>(0xE0 | code_point >> 12);
    out[1] = static_cast<std::uint8_t>(0x80 | (code_point >> 6 & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | (code_point & 0x3F));
    return 3;
  }
  out[0] = static_cast<std::uint8_t>(0xF0 | code_point >> 18);
  out[1] = static_cast<std::uint8_t>(0x80 | (code_point >> 12 & 0x3F));
  out[2] = static_cast<std::uint8_t>(0x80 | (code_point >> 6 & 0x3F));
  out[3] = static_cast<std::uint8_t>(0x80 | (code_point & 0x3F));
  return 4;
}

// Calls `take(code_point, glyph)` for every single character of the table, in order.
template <typename Take>
void WalkTable(const PsfFont& font, Take take) {
  if (font.table == nullptr) return;
  // Entries carry no glyph number: the position does, each separator moving on to the next glyph.
  int glyph = 0;
  bool in_sequence = false;
  std::size_t at = 0;
  // The bound on `glyph` means `take` only gets numbers below glyph_count, which callers use to
  // index the bitmaps.
  while (at < font.table_length && glyph < font.glyph_count) {
    if (font.utf8_table) {
      const std::uint8_t byte = font.table[at];
      if (byte == kPsf2Separator) {
        ++glyph;
        in_sequence = false;
        ++at;
      } else if (byte == kPsf2StartSequence) {
        // Stays set until the separator, since all that follows in this entry belongs to
        // sequences.
        in_sequence = true;
        ++at;
      } else {
        char32_t code_point = 0;
        const int length = DecodeUtf8(font.table + at, font.table_length - at, code_point);
        if (length == 0) return;  // a damaged table: what came before it stands
        // Characters inside a sequence are still decoded, so that `at` advances by whole
        // characters. A false from `take` ends the walk.
        if (!in_sequence && !take(code_point, glyph)) return;
        at += static_cast<std::size_t>(length);
      }
    } else {
      // A lone last byte is not a unit and ends the walk.
      if (at + 2 > font.table_length) return;
      const std::uint16_t unit = static_cast<std::uint16_t>(font.table[at] | font.table[at + 1] << 8);
      at += 2;
      if (unit == kPsf1Separator) {
        ++glyph;
        in_sequence = false;
      } else if (unit == kPsf1StartSequence) {
        in_sequence = true;
      } else if (!in_sequence && !take(static_cast<char32_t>(unit), glyph)) {
        return;
      }
    }
  }
}

}  // namespace

bool ParsePsf(const std::uint8_t* bytes, std::size_t length, PsfFont& font) {
  // Clears what an earlier parse left; the parsers set `table` only when the file has one.
  font = {};
  if (length >= 2 && std::memcmp(bytes, kPsf1Magic, 2) == 0) return ParsePsf1(bytes, length, font);
  if (length >= 4 && std::memcmp(bytes, kPsf2Magic, 4) == 0) return ParsePsf2(bytes, length, font);
  return false;
}

std::size_t FontMappings(const PsfFont& font, FontMapping* out, std::size_t capacity) {
  std::size_t count = 0;
  WalkTable(font, [&](char32_t code_point, int glyph) {
    // Stops the walk when `out` is full, so a result equal to `capacity` may be a cut list.
    if (count == capacity) return false;
    out[count++] = {code_point, static_cast<std::uint16_t>(glyph)};
    return true;
  });
  return count;
}

int GlyphOf(const PsfFont& font, char32_t code_point) {
  int found = -1;
  WalkTable(font, [&](char32_t mapped, int glyph) {
    // The first match ends the walk, so a character listed under several glyphs gets the lowest of
    // them.
    if (mapped != code_point) return true;
    found = glyph;
    return false;
  });
  return found;
}

void ToKernelLayout(const PsfFont& source, std::uint8_t* out) {
  const std::size_t glyph_size = static_cast<std::size_t>(kKernelGlyphRows) * RowBytes(source.cell.width);
  std::memset(out, 0, glyph_size * static_cast<std::size_t>(source.glyph_count));
  for (int glyph = 0; glyph < source.glyph_count; ++glyph) {
    // Row widths match, so a glyph is copied in one piece and the zeroed rest pads it: 8x16 fills
    // 16 of its 32 bytes.
    std::memcpy(out + glyph_size * static_cast<std::size_t>(glyph),
                source.glyphs + source.glyph_bytes * static_cast<std::size_t>(glyph), source.glyph_bytes);
  }
}

std::size_t WritePsf2(CellSize cell, int glyph_count, const std::uint8_t* kernel_glyphs,
                      const FontMapping* mappings, std::size_t mapping_count, std::uint8_t* out,
                      std::size_t capacity) {
  const std::size_t glyph_bytes = static_cast<std::size_t>(cell.height) * RowBytes(cell.width);
  const std::size_t kernel_glyph_size = static_cast<std::size_t>(kKernelGlyphRows) * RowBytes(cell.width);
  std::size_t length = kPsf2HeaderSize + glyph_bytes * static_cast<std::size_t>(glyph_count);
  if (length > capacity) return 0;
  std::memcpy(out, kPsf2Magic, 4);
  PutLittle32(out + 4, 0);
  // The offsets from here on are those ParsePsf2 reads.
  PutLittle32(out + 8, kPsf2HeaderSize);
  PutLittle32(out + 12, kPsf2HasTable);
  PutLittle32(out + 16, static_cast<std::uint32_t>(glyph_count));
  PutLittle32(out + 20, static_cast<std::uint32_t>(glyph_bytes));
  PutLittle32(out + 24, static_cast<std::uint32_t>(cell.height));
  PutLittle32(out + 28, static_cast<std::uint32_t>(cell.width));
  for (int glyph = 0; glyph < glyph_count; ++glyph) {
    std::memcpy(out + kPsf2HeaderSize + glyph_bytes * static_cast<std::size_t>(glyph),
                kernel_glyphs + kernel_glyph_size * static_cast<std::size_t>(glyph), glyph_bytes);
  }
  // The table must follow glyph order, while `mappings` may come in any order, so it is searched
  // once per glyph. Entries for glyphs outside the font are dropped.
  for (int glyph = 0; glyph < glyph_count; ++glyph) {
    for (std::size_t i = 0; i < mapping_count; ++i) {
      if (mappings[i].glyph != glyph) continue;
      // Asks for the longest encoding whatever the character, so a buffer that would just fit can
      // still be refused. By then `out` is partly written.
      if (length + 4 > capacity) return 0;
      length += static_cast<std::size_t>(EncodeUtf8(mappings[i].code_point, out + length));
    }
    if (length + 1 > capacity) return 0;
    // Written even for a glyph without characters; otherwise later entries would shift to the
    // wrong glyph.
    out[length++] = kPsf2Separator;
  }
  return length;
}

}  // namespace platform
