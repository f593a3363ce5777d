// What the terminal can do, read once at start from terminfo and the locale.
#pragma once

#include "platform/key_names.h"

namespace platform {

enum class GlyphMode {
  kUtf8,         // code page 437 drawn as Unicode
  kLineDrawing,  // the terminal's alternate character set, ASCII where it has none
  kAscii,        // ASCII stand-ins only
};

// One terminfo string capability as the entry gives it (parameters still in it,
// padding taken out); empty when the terminal does not have it.
struct Capability {
  char text[128] = {};
  bool Present() const { return text[0] != 0; }
};

// The sequences the screen is drawn with. Without a terminfo entry they hold the
// built-in profile, which any VT100-like terminal understands.
struct TerminalSequences {
  Capability move_to;      // cup: row, column (0-based parameters)
  Capability forward;      // cuf: n columns right
  Capability line_start;     // cr
  Capability back_one;     // cub1
  Capability back;         // cub: n columns left
  Capability down;         // cud: n rows down
  Capability up;           // cuu: n rows up
  Capability erase_characters;    // ech: n cells from the cursor on
  Capability clear_display;        // clear: the whole display, cursor home
  Capability erase_below;         // ed: from the cursor to the end of the display
  Capability clear_scrollback;    // E3: the lines scrolled off the top
  Capability foreground_colour;      // setaf: ANSI colour number
  Capability background_colour;      // setab
  Capability reset_attributes;    // sgr0
  Capability bold;                // bold
  Capability reverse;             // rev
  Capability blink;               // blink
  Capability autowrap_on;         // smam
  Capability autowrap_off;        // rmam
  Capability hide_cursor;         // civis
  Capability show_cursor;         // cnorm
  Capability enter_line_drawing;  // smacs
  Capability exit_line_drawing;   // rmacs
  Capability enable_line_drawing; // enacs: makes the alternate set the line-drawing one
};

struct TerminalProfile {
  bool from_terminfo = false;      // false: the built-in profile (TERM unset or unknown)
  int colours = 8;                 // 0 (attributes stand in for colours), 8, or 16 and more
  bool back_colour_erase = false;  // bce: erased cells take the current background
  bool auto_margins = true;        // am
  bool deferred_wrap = true;       // xenl: writing the last column does not wrap yet
  GlyphMode glyphs = GlyphMode::kUtf8;
  char line_drawing_map[128] = {};  // acsc: pairs of (VT100 name, terminal's character)
  TerminalSequences sequences;
  KeyboardProfile keyboard;
};

// The built-in profile: ANSI sequences, 8 colours, no erase by character.
TerminalProfile BuiltInTerminalProfile();

// Reads the entry for TERM and the locale's character set; without an entry it
// keeps the built-in profile.
void LoadTerminalProfile(TerminalProfile& profile);

}  // namespace platform
