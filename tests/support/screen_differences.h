// The one way a test says how a screen differs from the one it expects, whatever
// it read the screen from (a tmux pane, DOSBox's screenshots, a console's dump).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "tests/support/expected_screens.h"

namespace testing_support {

// A cell as the screen should show it; 1-based.
struct ExpectedCell {
  int row;
  int column;
  std::uint8_t glyph;  // code page 437
  int attribute;       // VGA
};

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// One line for each cell the screen does not show as the segments have it (with
// `whole_screen`, every other cell must be a blank of `blank_attribute`); empty
// when all agree. `shows` says whether the screen shows the cell; `found`, what it
// shows there instead. At most 12 lines, then how many more cells differ.
std::string Differences(std::span<const expected::Segment> segments, bool whole_screen, int blank_attribute,
                        const std::function<bool(const ExpectedCell&)>& shows,
                        const std::function<std::string(int row, int column)>& found);

// A byte as two hex digits.
std::string Hex(int value);

}  // namespace testing_support
