// Code page 437 to Unicode and back, and the glyph each terminal is sent.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/code_page.h"
#include "platform/linux/cp437.h"
#include "tests/platform/output_profiles.h"

namespace {

using platform::Cp437FromUnicode;
using platform::Cp437ToUnicode;
using platform::GlyphMode;

// Decodes one UTF-8 sequence of up to three bytes; -1 when it is not well formed.
long DecodeUtf8(const char* bytes, int length) {
  // The cast matters where char is signed: a byte such as 0xC3 would otherwise be negative and
  // pass the `< 0x80` test below.
  const auto byte = [&](int i) { return static_cast<unsigned char>(bytes[i]); };
  if (length == 1 && byte(0) < 0x80) return byte(0);
  // Each byte after the first must have 10 as its top two bits. A lone byte of 0x80 or more skips
  // this loop and both branches below, and ends as -1.
  for (int i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return -1;
  }
  if (length == 2 && (byte(0) & 0xE0) == 0xC0) {
    // Five bits come from the lead byte and six from the next: C3 A9 gives 0x03 << 6 | 0x29 =
    // 0xE9, e-acute.
    const long value = ((byte(0) & 0x1FL) << 6) | (byte(1) & 0x3F);
    // A smaller value would have fitted in one byte, so the sequence is overlong: C1 81 would give
    // 0x41, a plain A.
    return value >= 0x80 ? value : -1;
  }
  if (length == 3 && (byte(0) & 0xF0) == 0xE0) {
    // Four bits, then six and six: E2 96 88 gives 0x2000 | 0x580 | 0x08 = 0x2588, the full block.
    const long value = ((byte(0) & 0x0FL) << 12) | ((byte(1) & 0x3FL) << 6) | (byte(2) & 0x3F);
    return value >= 0x800 ? value : -1;
  }
  return -1;
}

// The one upper-casing the command word, the flows' comparison and the verifier
// share: a to z only, so that neighbours of the letters and code page 437's
// accented letters (81h u-umlaut, A0h a-acute) stay as they are.
TEST(Cp437, UpperCasingTurnsOnlyAToZ) {
  // The counter is an int so that it can reach 256 and end the loop; the range tests below use it
  // rather than `c`, which may be negative.
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    const char want = byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 0x20) : c;
    EXPECT_EQ(platform::AsciiUpperCase(c), want) << std::hex << "byte " << byte;
  }
  // These two characters, 0x60 and 0x7B, stand directly before a and after z, where a bound off by
  // one would show.
  static_assert(platform::AsciiUpperCase('`') == '`' && platform::AsciiUpperCase('{') == '{');
}

// The round trip also proves that no two bytes share a Unicode character, since the way back can
// return only one of them.
TEST(Cp437, EveryByteComesBackFromItsUnicodeCharacter) {
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t code_point = Cp437ToUnicode(static_cast<std::uint8_t>(byte));
    EXPECT_EQ(Cp437FromUnicode(code_point), byte) << std::hex << "byte " << byte;
    char utf8[4];
    const int length = platform::Cp437ToUtf8(static_cast<std::uint8_t>(byte), utf8);
    // Byte 0 is sent as a space, yet its code point must differ from that of 0x20, or the round
    // trip above would fail for one of the two.
    const long expected = byte == 0 ? ' ' : static_cast<long>(code_point);
    EXPECT_EQ(DecodeUtf8(utf8, length), expected) << std::hex << "byte " << byte;
  }
}

TEST(Cp437, ShowsTheStandardCharacters) {
  const struct {
    std::uint8_t byte;
    char32_t code_point;
  } cases[] = {
      {0x01, U'\u263A'}, {0x0F, U'\u263C'}, {0x1F, U'\u25BC'}, {0x41, U'A'},
      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x9E, U'\u20A7'}, {0xB0, U'\u2591'},
      {0xC4, U'\u2500'}, {0xDB, U'\u2588'}, {0xDC, U'\u2584'}, {0xDF, U'\u2580'},
      {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const auto& c : cases) {
    // A std::uint8_t would be streamed as a character, so it is widened to int to print as a
    // number.
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.code_point) << std::hex << "byte " << int{c.byte};
  }
}

// The way back accepts more than the table gives out: both U+00DF and U+03B2 lead to 0xE1. A
// character without a byte gives -1, which no byte value can equal.
TEST(Cp437, FindsTheByteOfATypedCharacter) {
  EXPECT_EQ(Cp437FromUnicode(U'ß'), 0xE1);
  EXPECT_EQ(Cp437FromUnicode(U'\u03B2'), 0xE1) << "a beta typed for the sharp s";
  EXPECT_EQ(Cp437FromUnicode(U'é'), 0x82);
  EXPECT_EQ(Cp437FromUnicode(U'a'), 'a');
  EXPECT_EQ(Cp437FromUnicode(U'€'), -1);
  EXPECT_EQ(Cp437FromUnicode(U'\u4E00'), -1);
}

struct GlyphCase {
  std::uint8_t byte;
  const char* utf8;
  const char* console_line_drawing;   // a set with every line glyph
  const char* emulator_line_drawing;  // a set without the block
  const char* ascii;
};

// Upper-case markers: 'L' before a character means it is sent in the line-drawing set.
const GlyphCase kScreenGlyphs[] = {
    {0xB0, "\xE2\x96\x91", "La", "La", "."},
    {0xDB, "\xE2\x96\x88", "L0", "#", "#"},
    {0xC4, "\xE2\x94\x80", "Lq", "Lq", "-"},
    {0xDF, "\xE2\x96\x80", "\"", "\"", "\""},
    {0xDC, "\xE2\x96\x84", "_", "_", "_"},
    {0x82, "\xC3\xA9", "?", "?", "?"},
    {0x01, "\xE2\x98\xBA", "?", "?", "?"},
    {0x41, "A", "A", "A", "A"},
};

// Puts a glyph in the notation of the table above: 0xC4 becomes "Lq" in the line-drawing set and
// "-" in ASCII. The bytes are taken by their length, not up to a terminator.
std::string Shown(const platform::TerminalProfile& profile, std::uint8_t byte) {
  const platform::TerminalGlyph glyph = platform::GlyphFor(profile, byte);
  return (glyph.line_drawing ? "L" : "") + std::string(glyph.bytes, glyph.length);
}

TEST(Cp437, DrawsTheScreenGlyphsInEachGlyphMode) {
  using output_testing::WithGlyphs;
  const auto utf8 = WithGlyphs(output_testing::EmulatorProfile(), GlyphMode::kUtf8);
  const auto console = WithGlyphs(output_testing::ConsoleProfile(), GlyphMode::kLineDrawing);
  // This profile's map has no pair for '0', which the console's has, so 0xDB falls back to "#"
  // here.
  const auto emulator = WithGlyphs(output_testing::EmulatorProfile(), GlyphMode::kLineDrawing);
  const auto ascii = WithGlyphs(output_testing::ConsoleProfile(), GlyphMode::kAscii);
  for (const GlyphCase& c : kScreenGlyphs) {
    SCOPED_TRACE(testing::Message() << std::hex << "byte " << int{c.byte});
    EXPECT_EQ(Shown(utf8, c.byte), c.utf8);
    EXPECT_EQ(Shown(console, c.byte), c.console_line_drawing);
    EXPECT_EQ(Shown(emulator, c.byte), c.emulator_line_drawing);
    EXPECT_EQ(Shown(ascii, c.byte), c.ascii);
  }
}

TEST(Cp437, SendsTheCharacterTheTerminalsSetMapsTheLineGlyphTo) {
  auto profile = output_testing::WithGlyphs(output_testing::ConsoleProfile(),
                                            GlyphMode::kLineDrawing);
  // The map is read in pairs, the line glyph's letter and then the character to send: q gives
  // 0xC4, a gives 0xB1. With no pair for '0', the block below falls back to "#". The escapes are
  // octal because a hexadecimal one would take in the following a as a digit.
  output_testing::SetText(profile.line_drawing_map, "q\304a\261");  // a set laid out as the PC's
  EXPECT_EQ(Shown(profile, 0xC4), "L\304");
  EXPECT_EQ(Shown(profile, 0xB0), "L\261");
  EXPECT_EQ(Shown(profile, 0xDB), "#");
}

TEST(Cp437, DrawsTheNullByteAndTheSpaceAsBlanks) {
  for (GlyphMode mode : {GlyphMode::kUtf8, GlyphMode::kLineDrawing, GlyphMode::kAscii}) {
    const auto profile = output_testing::WithGlyphs(output_testing::ConsoleProfile(), mode);
    for (std::uint8_t byte : {std::uint8_t{0x00}, std::uint8_t{0x20}}) {
      const platform::TerminalGlyph glyph = platform::GlyphFor(profile, byte);
      // The tmux check relies on this flag to leave the foreground colour out when it compares a
      // cell.
      EXPECT_TRUE(glyph.blank);
      EXPECT_EQ(std::string(glyph.bytes, glyph.length), " ");
    }
    EXPECT_FALSE(platform::GlyphFor(profile, 0xDB).blank);
  }
}

}  // namespace
