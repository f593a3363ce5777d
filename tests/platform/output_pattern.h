// The frames the terminal check paints: every colour pair, blink, the screen
// glyphs, blank runs, the last cell of the screen, cells that are never written,
// then a run of pseudo-random changes. Shared by the painter that runs inside the
// terminal and by the test that checks what the terminal shows.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/frame.h"

namespace output_testing {

inline constexpr int kPatternSteps = 12;
// Before this step the painter forgets what the terminal shows.
inline constexpr int kForgetStep = 7;
inline constexpr char kPrefill = '.';
inline constexpr char kAfterFinish = 'R';

// Cells the program never writes: the terminal keeps what it had there.
inline bool NeverWritten(int row, int column) {
  return (row <= 8 && column > 64) || (row == 20 && column >= 10 && column <= 30) ||
         (row == 22 && (column == 40 || column == 41)) ||
         (row == 25 && column > 10 && column < 80);
}

inline void Put(platform::Frame& frame, int row, int column, std::uint8_t character,
                std::uint8_t attribute) {
  if (NeverWritten(row, column)) return;
  platform::Cell& cell = frame.cells[row - 1][column - 1];
  cell.character = character;
  cell.attribute = attribute;
  cell.known = true;
}

inline platform::Frame BasePattern() {
  platform::Frame frame;
  // Each foreground on each background, blinking in every other group of four.
  for (int row = 1; row <= 16; ++row) {
    for (int column = 1; column <= 64; ++column) {
      const int background = (column - 1) / 8;
      const int blink = ((column - 1) / 4) % 2;
      Put(frame, row, column, static_cast<std::uint8_t>('A' + (row + column) % 26),
          static_cast<std::uint8_t>(blink << 7 | background << 4 | (row - 1)));
    }
  }
  const std::uint8_t glyphs[] = {0xB0, 0xDB, 0xC4, 0xDF, 0xDC};
  const std::uint8_t attributes[] = {0x4E, 0x19, 0x49, 0x08, 0x1F, 0x09, 0x70};
  for (int column = 65; column <= 80; ++column) {
    for (int row = 9; row <= 16; ++row) {
      Put(frame, row, column, glyphs[(row + column) % 5], attributes[(row * column) % 7]);
    }
  }
  const std::uint8_t others[] = {0x00, 0x01, 0x7F, 0x82, 0xE1, 0x9C, 0xF8, 0xB3, 0xDA, 0xFF};
  for (int column = 1; column <= 40; ++column) {
    const std::uint8_t character = column <= 20 ? glyphs[column % 5] : others[column % 10];
    Put(frame, 17, column, character, attributes[column % 7]);
  }
  for (int column = 41; column <= 80; ++column) Put(frame, 17, column, ' ', 0x30);
  for (int column = 1; column <= 80; ++column) {
    Put(frame, 18, column, ' ', column <= 30 ? 0x17 : column <= 50 ? 0xA0 : 0x07);
  }
  for (int row = 19; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column) {
      Put(frame, row, column, static_cast<std::uint8_t>(column % 7 == 0 ? ' ' : 'a' + column % 26),
          static_cast<std::uint8_t>(row == 22 ? 0x0A : row * 3 + column / 10));
    }
  }
  for (int column = 1; column <= 10; ++column) {
    Put(frame, 25, column, static_cast<std::uint8_t>("last row.."[column - 1]), 0x0E);
  }
  Put(frame, 25, 80, 'Z', 0x1E);
  return frame;
}

// A small generator of its own, so that painter and test agree on every change.
class PatternRandom {
 public:
  explicit PatternRandom(std::uint32_t seed) : state_(seed) {}
  int Below(int limit) {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<int>((state_ >> 8) % static_cast<std::uint32_t>(limit));
  }

 private:
  std::uint32_t state_;
};

// One step: scattered cells and one run of blanks change.
inline void ChangePattern(platform::Frame& frame, PatternRandom& random) {
  const std::uint8_t palette[] = {0x00, ' ', ' ', 0xB0, 0xDB, 0xC4, 0xDF, 0xDC, 0x82, 0xE1, 0x01};
  for (int i = 0; i < 60; ++i) {
    const int row = 1 + random.Below(25);
    const int column = 1 + random.Below(80);
    const int pick = random.Below(20);
    const std::uint8_t character =
        pick < 11 ? palette[pick] : static_cast<std::uint8_t>('a' + random.Below(26));
    Put(frame, row, column, character, static_cast<std::uint8_t>(random.Below(256)));
  }
  const int row = 1 + random.Below(25);
  const int start = 1 + random.Below(80);
  const int length = 1 + random.Below(40);
  const auto attribute = static_cast<std::uint8_t>(random.Below(256));
  for (int column = start; column <= 80 && column < start + length; ++column) {
    Put(frame, row, column, ' ', attribute);
  }
}

// Every frame the painter sends, the base pattern first.
inline std::vector<platform::Frame> PatternFrames() {
  std::vector<platform::Frame> frames{BasePattern()};
  PatternRandom random(20240611u);
  for (int step = 1; step < kPatternSteps; ++step) {
    frames.push_back(frames.back());
    ChangePattern(frames.back(), random);
  }
  // A line glyph last, so that giving the terminal back has to leave that set.
  Put(frames.back(), 25, 80, 0xC4, 0x1E);
  frames.back().cursor_row = 16;
  frames.back().cursor_column = 33;
  return frames;
}

// The last frame as a screen clear followed by its cells would leave it: every
// cell known, those never written blank.
inline platform::Frame ClearedFrame(platform::Frame frame) {
  for (auto& row : frame.cells) {
    for (platform::Cell& cell : row) {
      if (!cell.known) cell = {0x20, 0x07, true};
    }
  }
  ++frame.clears;
  frame.clear_attribute = 0x07;
  return frame;
}

}  // namespace output_testing
