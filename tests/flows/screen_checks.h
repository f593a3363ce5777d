// Comparing the console's text screen with the cells a screen should hold.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "console/text_screen.h"

namespace testing_support {

// Cells from (row, column) on, all in one attribute.
struct ScreenRun {
  // Rows and columns count from 1, as the screen's own At() does; a run stays on its row and never
  // wraps to the next.
  int row;
  int column;
  // Only a view: the characters must outlive the run. A temporary from Repeated() lasts to the end
  // of the full expression, long enough for a run written directly in the call.
  std::string_view text;
  std::uint8_t attribute;
};

// `count` must not be negative: the cast would make it a huge size and the string's constructor
// would throw.
inline std::string Repeated(char c, int count) { return std::string(static_cast<std::size_t>(count), c); }

// The characters of a row from a column on.
inline std::string RowText(const console::TextScreen& screen, int row, int column, int length) {
  std::string text;
  // Stops at the right edge, so the result can be shorter than `length`: 10 characters asked for
  // from column kColumns - 2 give 3.
  for (int c = column; c < column + length && c <= console::kColumns; ++c) {
    text += static_cast<char>(screen.At(row, c).character);
  }
  return text;
}

// Each cell of the runs holds its character in its attribute.
inline ::testing::AssertionResult HoldsRuns(const console::TextScreen& screen,
                                            std::initializer_list<ScreenRun> runs) {
  std::string wrong;
  for (const ScreenRun& run : runs) {
    for (std::size_t i = 0; i < run.text.size(); ++i) {
      const int column = run.column + static_cast<int>(i);
      const platform::Cell& cell = screen.At(run.row, column);
      // The cast matters where char is signed: B0h in the text would otherwise compare as -80 and
      // never equal the cell's 176.
      if (cell.character != static_cast<std::uint8_t>(run.text[i]) || cell.attribute != run.attribute) {
        char line[96];
        std::snprintf(line, sizeof line, "  (%d,%d) holds %02Xh in %02Xh, wanted %02Xh in %02Xh\n", run.row,
                      column, cell.character, cell.attribute, static_cast<std::uint8_t>(run.text[i]),
                      run.attribute);
        wrong += line;
      }
    }
  }
  if (wrong.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "cells differ:\n" << wrong;
}

// The whole screen: blanks in `blank_attribute` except where the runs say.
class ExpectedScreen {
 public:
  // Every cell starts as a blank, so Matches() also catches stray output where no run was put,
  // which HoldsRuns() lets pass.
  explicit ExpectedScreen(std::uint8_t blank_attribute) {
    for (auto& row : cells_) {
      for (auto& cell : row) cell = {0x20, blank_attribute, true};
    }
  }

  ExpectedScreen& Put(std::initializer_list<ScreenRun> runs) {
    for (const ScreenRun& run : runs) {
      for (std::size_t i = 0; i < run.text.size(); ++i) {
        // A later run overwrites an earlier one where they overlap. Nothing checks the position,
        // so runs must lie within the screen.
        cells_[run.row - 1][run.column - 1 + static_cast<int>(i)] = {
            static_cast<std::uint8_t>(run.text[i]), run.attribute, true};
      }
    }
    return *this;
  }

  // A table of the shared expected screens: text at (row, column), `repeat` times.
  template <typename Segments>
  ExpectedScreen& PutSegments(const Segments& segments) {
    for (const auto& segment : segments) {
      // Set once per segment, not per copy, so copies follow each other: "ab" at column 5 with
      // repeat 3 fills columns 5 to 10.
      int column = segment.column;
      for (int copy = 0; copy < segment.repeat; ++copy) {
        for (char c : segment.text) {
          PutCell(segment.row, column++, static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(segment.attribute));
        }
      }
    }
    return *this;
  }

  ExpectedScreen& PutCell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    cells_[row - 1][column - 1] = {character, attribute, true};
    return *this;
  }

  // Lists the first cells that differ.
  ::testing::AssertionResult Matches(const console::TextScreen& screen) const {
    std::string wrong;
    int count = 0;
    for (int row = 1; row <= console::kRows; ++row) {
      for (int column = 1; column <= console::kColumns; ++column) {
        const platform::Cell& want = cells_[row - 1][column - 1];
        const platform::Cell& got = screen.At(row, column);
        // The cell's third member is set here but not compared.
        if (got.character == want.character && got.attribute == want.attribute) continue;
        // Counting goes on past the 12 listed, so with 30 differences the message still says 30.
        if (++count <= 12) {
          char line[96];
          std::snprintf(line, sizeof line, "  (%d,%d) holds %02Xh in %02Xh, wanted %02Xh in %02Xh\n", row,
                        column, got.character, got.attribute, want.character, want.attribute);
          wrong += line;
        }
      }
    }
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " cells differ:\n" << wrong;
  }

 private:
  platform::Cell cells_[console::kRows][console::kColumns];
};

}  // namespace testing_support
