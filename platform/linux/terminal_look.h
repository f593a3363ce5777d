// How an attribute byte of the text screen shows on a terminal: in its colours
// where the terminal has them, else in the terminal's own attributes where the
// colours would be.
#pragma once

#include <cstdint>

namespace platform {

struct Look {
  std::int8_t foreground = -1;  // ANSI colour number; -1 the terminal's default
  std::int8_t background = -1;
  bool bold = false;
  bool reverse = false;
  bool blink = false;

  bool operator==(const Look&) const = default;
};

// `colours` as the terminal announces it: 0 (none), 8, or 16 and more.
Look LookOf(std::uint8_t attribute, int colours);

// What of a look a blank cell shows: its background and what changes that.
Look BlankPart(const Look& look);

}  // namespace platform
