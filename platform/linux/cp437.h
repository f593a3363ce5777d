// How the glyphs of code page 437 are drawn on a terminal in each glyph mode.
#pragma once

#include <cstdint>

#include "platform/code_page.h"
#include "platform/linux/terminal_profile.h"

namespace platform {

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
