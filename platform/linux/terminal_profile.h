// What the terminal can do, read once at start from terminfo and the locale.
#pragma once

#include "platform/key_names.h"

namespace platform {

enum class GlyphMode {
  kUtf8,         // code page 437 drawn as Unicode
  kLineDrawing,  // the terminal's alternate character set, ASCII where it has none
  kAscii,        // ASCII stand-ins only
};

struct TerminalProfile {
  bool from_terminfo = false;      // false: the built-in profile (TERM unset or unknown)
  bool linux_console = false;      // TERM=linux: bright colours through bold, full SGR each time
  int colours = 8;                 // 8, or 16 and more (bright colours as SGR 90-97)
  bool back_colour_erase = false;  // bce: erased cells take the current background
  bool erase_characters = false;   // ech: "ESC [ n X" erases n cells
  bool auto_margins = true;        // am
  bool deferred_wrap = true;       // xenl: writing the last column does not wrap yet
  GlyphMode glyphs = GlyphMode::kUtf8;
  char enter_line_drawing[16] = {};   // smacs
  char exit_line_drawing[16] = {};    // rmacs
  char enable_line_drawing[16] = {};  // enacs: makes the alternate set the line-drawing one
  char line_drawing_map[128] = {};    // acsc: pairs of (VT100 name, terminal's character)
  char hide_cursor[32] = "\033[?25l";  // civis
  char show_cursor[32] = "\033[?25h";  // cnorm
  KeyboardProfile keyboard;
};

// Reads the entry for TERM and the locale's character set; without an entry it
// keeps a built-in profile that any VT100-like terminal understands.
void LoadTerminalProfile(TerminalProfile& profile);

}  // namespace platform
