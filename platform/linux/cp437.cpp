#include "platform/linux/cp437.h"

#include <cstddef>

namespace platform {
namespace {

struct GlyphByte {
  std::uint8_t byte;
  char character;
};

// Glyphs the VT100 line-drawing set has, by the name terminfo's acsc gives them.
constexpr GlyphByte kLineDrawingNames[] = {
    {0xC4, 'q'}, {0xB0, 'a'}, {0xDB, '0'}, {0xB3, 'x'}, {0xDA, 'l'}, {0xBF, 'k'},
    {0xC0, 'm'}, {0xD9, 'j'}, {0xC3, 't'}, {0xB4, 'u'}, {0xC2, 'w'}, {0xC1, 'v'},
    {0xC5, 'n'},
};

// What a terminal without the glyph shows in its place.
constexpr GlyphByte kAsciiStandIns[] = {
    {0x00, ' '}, {0xB0, '.'}, {0xDB, '#'}, {0xC4, '-'}, {0xDF, '"'}, {0xDC, '_'},
    {0xFF, ' '},
};

constexpr char kNoStandIn = '?';

template <std::size_t N>
int Lookup(const GlyphByte (&table)[N], std::uint8_t byte) {
  for (const GlyphByte& entry : table) {
    if (entry.byte == byte) return entry.character;
  }
  // Outside the ASCII characters both tables hold, so callers test for a negative result.
  return -1;
}

char AsciiStandIn(std::uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7F) return static_cast<char>(byte);
  const int stand_in = Lookup(kAsciiStandIns, byte);
  return stand_in < 0 ? kNoStandIn : static_cast<char>(stand_in);
}

// The terminal's character for a VT100 line-drawing name, or 0 when its acsc
// does not list it.
char TerminalLineDrawing(const TerminalProfile& profile, char name) {
  const char* map = profile.line_drawing_map;
  // Names and characters alternate, so the step of two keeps a character from matching as a name:
  // in "lqqx", q gives x. A name without a partner yields the terminating 0, the same as not
  // listed.
  for (std::size_t i = 0; i + 1 < sizeof profile.line_drawing_map && map[i] != 0; i += 2) {
    if (map[i] == name) return map[i + 1];
  }
  return 0;
}

TerminalGlyph SingleByteGlyph(char character, bool line_drawing) {
  TerminalGlyph glyph;
  glyph.bytes[0] = character;
  glyph.length = 1;
  glyph.line_drawing = line_drawing;
  return glyph;
}

}  // namespace

TerminalGlyph GlyphFor(const TerminalProfile& profile, std::uint8_t byte) {
  TerminalGlyph glyph;
  switch (profile.glyphs) {
    case GlyphMode::kUtf8:
      glyph.length = static_cast<std::uint8_t>(Cp437ToUtf8(byte, glyph.bytes));
      break;
    case GlyphMode::kLineDrawing: {
      const int name = Lookup(kLineDrawingNames, byte);
      const char drawn = name < 0 ? 0 : TerminalLineDrawing(profile, static_cast<char>(name));
      // Byte 0xC4 has the name q; without q in the map it becomes '-'.
      glyph = drawn != 0 ? SingleByteGlyph(drawn, true)
                         : SingleByteGlyph(AsciiStandIn(byte), false);
      break;
    }
    case GlyphMode::kAscii:
      glyph = SingleByteGlyph(AsciiStandIn(byte), false);
      break;
  }
  // Set last, because the single-byte cases replace the whole glyph.
  glyph.blank = byte == 0x20 || byte == 0x00;
  return glyph;
}

}  // namespace platform
