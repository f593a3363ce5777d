// Code page 437, the character set of the text screen, and the Unicode characters
// its bytes show.
#pragma once

#include <cstdint>

namespace platform {

// The Unicode character code page 437 shows for `byte`; 00h gives U+0000.
char32_t Cp437ToUnicode(std::uint8_t byte);

// Writes the UTF-8 bytes of the glyph for `byte` (00h as a blank) to `out`, which
// holds at least 4 bytes, and returns how many were written.
int Cp437ToUtf8(std::uint8_t byte, char* out);

// The code page 437 byte that shows `code_point`, or -1 when none does. Characters
// below 80h are their own bytes, so a typed ASCII character stays as it is.
int Cp437FromUnicode(char32_t code_point);

// a to z as A to Z; every other byte, 80h to FFh too, stays as it is.
constexpr char AsciiUpperCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace platform
