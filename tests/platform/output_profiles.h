// Hand-made terminal profiles for the frame writer tests, so that each test states
// exactly the capabilities it relies on.
#pragma once

#include <cstring>

#include "platform/linux/terminal_profile.h"

namespace output_testing {

inline void SetText(char* field, const char* text) { std::strcpy(field, text); }

// A 256-colour terminal emulator with back colour erase, in a UTF-8 locale.
inline platform::TerminalProfile EmulatorProfile() {
  platform::TerminalProfile profile;
  profile.from_terminfo = true;
  profile.colours = 256;
  profile.back_colour_erase = true;
  profile.erase_characters = true;
  profile.auto_margins = true;
  profile.deferred_wrap = true;
  profile.glyphs = platform::GlyphMode::kUtf8;
  SetText(profile.enter_line_drawing, "\033(0");
  SetText(profile.exit_line_drawing, "\033(B");
  SetText(profile.line_drawing_map, "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~");
  return profile;
}

// The Linux console: 8 colours, bright through bold.
inline platform::TerminalProfile ConsoleProfile() {
  platform::TerminalProfile profile = EmulatorProfile();
  profile.linux_console = true;
  profile.colours = 8;
  SetText(profile.enter_line_drawing, "\016");
  SetText(profile.exit_line_drawing, "\017");
  SetText(profile.enable_line_drawing, "\033)0");
  SetText(profile.line_drawing_map,
          "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~");
  return profile;
}

inline platform::TerminalProfile WithGlyphs(platform::TerminalProfile profile,
                                            platform::GlyphMode glyphs) {
  profile.glyphs = glyphs;
  return profile;
}

}  // namespace output_testing
