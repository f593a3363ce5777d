// Code page 437, the character set of the text screen, and how its glyphs are
// drawn on a terminal in each glyph mode.
#pragma once

#include <cstdint>

#include "platform/linux/terminal_profile.h"

namespace platform {

// The Unicode character code page 437 shows for `byte`; 00h gives U+0000.
char32_t Cp437ToUnicode(std::uint8_t byte);

// Writes the UTF-8 bytes of the glyph for `byte` (00h as a blank) to `out`, which
// holds at least 4 bytes, and returns how many were written.
int Cp437ToUtf8(std::uint8_t byte, char* out);

// The code page 437 byte that shows `code_point`, or -1 when none does. Characters
// below 80h are their own bytes, so a typed ASCII character stays as it is.
int Cp437FromUnicode(char32_t code_point);

// How one code page 437 byte reaches the terminal.
struct TerminalGlyph {
  char bytes[4] = {};         // what is written, not zero-terminated
  std::uint8_t length = 0;
  bool line_drawing = false;  // written inside the alternate character set
  bool blank = false;         // shows nothing but its background
};

// The glyph for `byte` in the profile's glyph mode: UTF-8; the terminal's
// line-drawing characters where it has them, else ASCII; or ASCII stand-ins.
TerminalGlyph GlyphFor(const TerminalProfile& profile, std::uint8_t byte);

}  // namespace platform
