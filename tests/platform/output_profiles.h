// Hand-made terminal profiles for the frame writer tests, so that each test states
// exactly the capabilities it relies on. Their sequences are those of the real
// entries they stand for.
#pragma once

#include <cstdio>

#include "platform/linux/terminal_profile.h"

namespace output_testing {

inline void SetText(platform::Capability& capability, const char* text) {
  std::snprintf(capability.text, sizeof capability.text, "%s", text);
}

inline void SetText(char (&field)[128], const char* text) {
  std::snprintf(field, sizeof field, "%s", text);
}

// A 256-colour terminal emulator with back colour erase, in a UTF-8 locale.
inline platform::TerminalProfile EmulatorProfile() {
  platform::TerminalProfile profile = platform::BuiltInTerminalProfile();
  platform::TerminalSequences& s = profile.sequences;
  profile.from_terminfo = true;
  profile.colours = 256;
  profile.back_colour_erase = true;
  profile.auto_margins = true;
  profile.deferred_wrap = true;
  profile.glyphs = platform::GlyphMode::kUtf8;
  SetText(s.erase_characters, "\033[%p1%dX");
  SetText(s.foreground_colour,
          "\033[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m");
  SetText(s.background_colour,
          "\033[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m");
  SetText(s.reset_attributes, "\033(B\033[m");
  SetText(s.enter_line_drawing, "\033(0");
  SetText(s.exit_line_drawing, "\033(B");
  SetText(profile.line_drawing_map, "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~");
  return profile;
}

// The Linux console: 8 colours, bright through bold.
inline platform::TerminalProfile ConsoleProfile() {
  platform::TerminalProfile profile = EmulatorProfile();
  platform::TerminalSequences& s = profile.sequences;
  profile.colours = 8;
  SetText(s.foreground_colour, "\033[3%p1%dm");
  SetText(s.background_colour, "\033[4%p1%dm");
  SetText(s.reset_attributes, "\033[m\017");
  SetText(s.clear_display, "\033[H\033[J");
  SetText(s.enter_line_drawing, "\016");
  SetText(s.exit_line_drawing, "\017");
  SetText(s.enable_line_drawing, "\033)0");
  SetText(s.hide_cursor, "\033[?25l\033[?1c");
  SetText(s.show_cursor, "\033[?25h\033[?0c");
  SetText(profile.line_drawing_map,
          "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~");
  return profile;
}

// A terminal without colours (a VT220): its attributes stand in.
inline platform::TerminalProfile MonochromeProfile() {
  platform::TerminalProfile profile = EmulatorProfile();
  platform::TerminalSequences& s = profile.sequences;
  profile.colours = 0;
  profile.back_colour_erase = false;
  s.foreground_colour = platform::Capability{};
  s.background_colour = platform::Capability{};
  SetText(s.reset_attributes, "\033[m\033(B");
  SetText(s.clear_display, "\033[H\033[J");
  return profile;
}

inline platform::TerminalProfile WithGlyphs(platform::TerminalProfile profile,
                                            platform::GlyphMode glyphs) {
  profile.glyphs = glyphs;
  return profile;
}

}  // namespace output_testing
