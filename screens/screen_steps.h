// The information screens as tables of output steps.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "console/console.h"

namespace screens {

// One piece of output: the colour set before it (kKeep for a part not set), the
// column tabbed to first (0 for none), the text and whether a newline ends it.
struct ScreenStep {
  int foreground;
  int background;
  int tab;
  std::string_view text;
  bool newline;
};

inline constexpr int kKeep = console::kKeep;

// Horizontal-line glyphs to underline titles; a title takes a prefix of them.
inline constexpr char kLineGlyphs[] =
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4";

static_assert(sizeof kLineGlyphs - 1 == 41);

constexpr std::string_view Underline(std::size_t length) {
  return std::string_view(kLineGlyphs, sizeof kLineGlyphs - 1).substr(0, length);
}

inline void RunSteps(console::Console& console, std::span<const ScreenStep> steps) {
  for (const ScreenStep& step : steps) {
    if (step.foreground != kKeep || step.background != kKeep) {
      console.SetColour(step.foreground, step.background);
    }
    if (step.tab != 0) console.TabTo(step.tab);
    console.Print(step.text, step.newline);
  }
}

}  // namespace screens
