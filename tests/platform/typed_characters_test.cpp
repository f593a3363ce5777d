// The same characters are password characters on every console: a key typed on a
// virtual console (its key code, through the console's keymap) and the same
// character sent by a terminal (UTF-8) give the same entry, both ways. Those are
// code page 437's printable bytes, 20h to 7Eh and 80h to FFh (the field itself
// refuses the blank). A character code page 437 has only in a control position
// (the section sign at 15h, the note at 0Dh, the house at 7Fh) is no character at
// all: on the PC its byte is a control key's (Ctrl+U, Enter, Ctrl+Backspace), so
// a password can hold it nowhere, and it never acts as that control key either.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/masked_entry.h"
#include "platform/code_page.h"
#include "platform/linux/vt_key_codes.h"
#include "tests/support/scripted_device.h"

namespace {

using platform::VtKeymap;

// Key codes of the kernel.
enum : std::uint8_t { kEnter = 28, kA = 30, kB = 48, kShift = 42, kAltGr = 100 };
constexpr std::uint8_t kUp = 0x80;
constexpr int kPlaneShift = 1, kPlaneAltGr = 2;
constexpr std::uint16_t kReturn = 0x0201;
constexpr std::uint16_t kUnicodeFlip = 0xF000;

// What the field holds after the bytes; "lost" when no Enter came.
std::string EntryFrom(const std::string& bytes, bool bios_pairs) {
  testing_support::ScriptedDevice device;
  device.keyboard.bios_pairs = bios_pairs;
  device.Type(bytes);
  console::Console console(device);
  console::Entry entry;
  if (!console::ReadMaskedEntry(console, entry)) return "lost";
  return std::string(entry.View());
}

std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Each key is typed between an a and a b, so that one taken for Enter or
// Backspace shows in the entry.
// A terminal sends a, the character, b and Enter.
std::string InATerminal(char32_t c) { return EntryFrom("a" + Utf8(c) + "b\r", false); }

// On a virtual console whose keymap gives `symbol` at `code` in `plane`: a, the
// key, b and Enter.
std::string OnTheVt(int code, int plane, std::uint16_t symbol) {
  VtKeymap keymap;
  keymap.entries[0][kA] = 0x0B61;
  keymap.entries[0][kB] = 0x0B62;
  keymap.entries[plane][code] = symbol;
  for (int p = 0; p < platform::kKeymapPlanes; ++p) keymap.entries[p][kEnter] = kReturn;
  std::vector<std::uint8_t> codes = {kA, kA | kUp};
  if (plane & kPlaneShift) codes.push_back(kShift);
  if (plane & kPlaneAltGr) codes.push_back(kAltGr);
  codes.push_back(static_cast<std::uint8_t>(code));
  codes.push_back(static_cast<std::uint8_t>(code | kUp));
  if (plane & kPlaneAltGr) codes.push_back(kAltGr | kUp);
  if (plane & kPlaneShift) codes.push_back(kShift | kUp);
  codes.insert(codes.end(), {kB, kB | kUp, kEnter, kEnter | kUp});
  platform::VtKeyCodes vt(keymap, 0);
  std::vector<std::uint8_t> pairs(2 * codes.size());
  std::uint32_t traps = 0;
  pairs.resize(vt.Translate(codes.data(), codes.size(), pairs.data(), traps));
  return EntryFrom(std::string(pairs.begin(), pairs.end()), true);
}

bool Printable(int byte) { return (byte >= 0x20 && byte <= 0x7E) || byte >= 0x80; }

// The entry typed with the key of `byte` (-1: a key without a character) between a and b.
std::string Expected(int byte) {
  // The blank is printable, but the field answers it with a beep.
  return byte > 0x20 && Printable(byte) ? "a" + std::string(1, static_cast<char>(byte)) + "b" : "ab";
}

// Every glyph of code page 437, as a console keymap loaded for Unicode gives it
// and as a terminal sends it: the printable bytes are typed as themselves on both,
// the glyphs of control positions as nothing.
TEST(TypedCharacters, EveryGlyphOfCodePage437IsTheSameOnTheVtAndInATerminal) {
  constexpr int kQ = 16;
  for (int byte = 1; byte < 256; ++byte) {
    const char32_t c = platform::Cp437ToUnicode(static_cast<std::uint8_t>(byte));
    const std::string vt = OnTheVt(kQ, 0, static_cast<std::uint16_t>(c ^ kUnicodeFlip));
    const std::string terminal = InATerminal(c);
    EXPECT_EQ(vt, terminal) << "byte " << std::hex << byte << " (U+" << static_cast<std::uint32_t>(c) << ")";
    EXPECT_EQ(vt, Expected(byte)) << "byte " << std::hex << byte << " (U+" << static_cast<std::uint32_t>(c) << ")";
  }
}

struct KeymapKey {
  const char* keymap;
  const char* name;
  int code;
  int plane;
  std::uint16_t symbol;  // as the console hands it out: Latin-1 or letter (8-bit keymaps)
  char32_t character;
  int byte;  // the code page 437 byte typed, -1 for none
};

// Keys of the German and French keymaps beyond ASCII, as `loadkeys de-latin1` and
// `loadkeys fr-latin1` set them (type 0: Latin-1, type 11: a letter Caps Lock turns).
constexpr KeymapKey kKeymapKeys[] = {
    {"de", "Shift+3: section sign", 4, kPlaneShift, 0x00A7, U'§', -1},
    {"de", "AltGr+2: superscript two", 3, kPlaneAltGr, 0x00B2, U'²', 0xFD},
    {"de", "AltGr+3: superscript three", 4, kPlaneAltGr, 0x00B3, U'³', -1},
    {"de", "sharp s", 12, 0, 0x00DF, U'ß', 0xE1},
    {"de", "u umlaut", 26, 0, 0x0BFC, U'ü', 0x81},
    {"de", "Shift+u umlaut", 26, kPlaneShift, 0x0BDC, U'Ü', 0x9A},
    {"de", "o umlaut", 39, 0, 0x0BF6, U'ö', 0x94},
    {"de", "a umlaut", 40, 0, 0x0BE4, U'ä', 0x84},
    {"de", "Shift+^: degree sign", 41, kPlaneShift, 0x00B0, U'°', 0xF8},
    {"de", "AltGr+m: micro sign", 50, kPlaneAltGr, 0x00B5, U'µ', 0xE6},
    {"de", "AltGr+e: currency sign", 18, kPlaneAltGr, 0x00A4, U'¤', -1},
    {"de", "AltGr+<: bar", 86, kPlaneAltGr, 0x007C, U'|', '|'},
    {"fr", "e acute", 3, 0, 0x00E9, U'é', 0x82},
    {"fr", "e grave", 8, 0, 0x00E8, U'è', 0x8A},
    {"fr", "c cedilla", 10, 0, 0x00E7, U'ç', 0x87},
    {"fr", "a grave", 11, 0, 0x00E0, U'à', 0x85},
    {"fr", "Shift+): degree sign", 12, kPlaneShift, 0x00B0, U'°', 0xF8},
    {"fr", "Shift+$: pound sign", 27, kPlaneShift, 0x00A3, U'£', 0x9C},
    {"fr", "AltGr+$: currency sign", 27, kPlaneAltGr, 0x00A4, U'¤', -1},
    {"fr", "u grave", 40, 0, 0x00F9, U'ù', 0x97},
    {"fr", "superscript two", 41, 0, 0x00B2, U'²', 0xFD},
    {"fr", "Shift+*: micro sign", 43, kPlaneShift, 0x00B5, U'µ', 0xE6},
    {"fr", "Shift+!: section sign", 53, kPlaneShift, 0x00A7, U'§', -1},
};

// Each key typed on the VT, with its 8-bit and its Unicode keymap entry, gives what
// the same character gives in a terminal, and the other way round.
TEST(TypedCharacters, KeysOfTheGermanAndFrenchKeymapsAreTheSameInATerminal) {
  for (const KeymapKey& key : kKeymapKeys) {
    const std::string expected = Expected(key.byte);
    const std::string terminal = InATerminal(key.character);
    const std::string vt = OnTheVt(key.code, key.plane, key.symbol);
    const std::string vt_unicode = OnTheVt(key.code, key.plane, static_cast<std::uint16_t>(key.character ^ kUnicodeFlip));
    EXPECT_EQ(vt, expected) << key.keymap << ", " << key.name << ", typed on the VT";
    EXPECT_EQ(vt_unicode, expected) << key.keymap << ", " << key.name << ", typed on the VT (Unicode keymap)";
    EXPECT_EQ(terminal, vt) << key.keymap << ", " << key.name << ", sent by a terminal";
  }
}

}  // namespace
