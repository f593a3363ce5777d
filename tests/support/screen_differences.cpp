/*
 * Lays the segments over a grid of blanks, then asks `shows` about each cell that counts and words
 * every mismatch up to a limit. The screen itself is reached through the two callbacks alone, and
 * `found` is called just for cells that get a line.
 */
#include "tests/support/screen_differences.h"

namespace testing_support {

std::string Hex(int value) {
  // Only the low eight bits count: 0x1F gives "1F", 0x12C gives "2C".
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4 & 15], kDigits[value & 15]};
}

std::string Differences(std::span<const expected::Segment> segments, bool whole_screen, int blank_attribute,
                        const std::function<bool(const ExpectedCell&)>& shows,
                        const std::function<std::string(int row, int column)>& found) {
  ExpectedCell expected[kScreenRows][kScreenColumns];
  bool listed[kScreenRows][kScreenColumns] = {};
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      expected[row - 1][column - 1] = {row, column, ' ', blank_attribute};
    }
  }
  for (const expected::Segment& segment : segments) {
    int column = segment.column;
    // The column runs on from copy to copy: "ab" three times from column 10 fills 10 to 15. Text
    // past the last column is dropped, not wrapped, and a later segment overwrites an earlier one.
    for (int copy = 0; copy < segment.repeat; ++copy) {
      for (const char c : segment.text) {
        if (column <= kScreenColumns) {
          expected[segment.row - 1][column - 1] = {segment.row, column, static_cast<std::uint8_t>(c),
                                                   segment.attribute};
          listed[segment.row - 1][column - 1] = true;
        }
        ++column;
      }
    }
  }
  std::string differences;
  int count = 0;
  constexpr int kShownAtMost = 12;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (!whole_screen && !listed[row - 1][column - 1]) continue;
      const ExpectedCell& cell = expected[row - 1][column - 1];
      // The count goes on past the limit for the closing line: 15 mismatches give 12 lines and
      // "and 3 more cells".
      if (shows(cell) || ++count > kShownAtMost) continue;
      differences += "row " + std::to_string(row) + ", column " + std::to_string(column) + ": want " +
                     Hex(cell.glyph) + "/" + Hex(cell.attribute) + ", got " + found(row, column) + "\n";
    }
  }
  if (count > kShownAtMost) differences += "and " + std::to_string(count - kShownAtMost) + " more cells\n";
  return differences;
}

}  // namespace testing_support
