// lock_picture_check CAPTURE: reads what `tmux capture-pane -p -e -N` printed of an
// 80x25 terminal and compares it cell by cell, glyphs and colours, with the lock
// picture as first painted (empty entry field, nothing else on the screen). Prints
// the cells that differ and the screen; the exit status is 0 only when all agree.
// The boot test reads the lock on a guest's serial line through it.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::Segment;

constexpr Segment kLockPicture[] = {
    {8, 19, "\xDB", 0x19},
    {8, 20, "\xDF", 0x49, 40},
    {8, 60, "\xDB", 0x19},
    {9, 19, "\xDB", 0x19},
    {9, 20, " ", 0x49, 11},
    {9, 31, "TREVOXI GATEWARDS", 0x4B},
    {9, 48, " ", 0x4B, 12},
    {9, 60, "\xDB\xDB", 0x19},
    {10, 19, "\xDB", 0x19},
    {10, 20, " ", 0x49, 10},
    {10, 30, "\xC4", 0x48, 19},
    {10, 49, " ", 0x49, 11},
    {10, 60, "\xDB", 0x19},
    {11, 19, "\xDB", 0x19},
    {11, 20, " ", 0x49, 14},
    {11, 34, "Version 1.00", 0x4A},
    {11, 46, " ", 0x49, 14},
    {11, 60, "\xDB", 0x19},
    {12, 19, "\xDB", 0x19},
    {12, 20, " ", 0x49, 7},
    {12, 27, "\xC4", 0x49, 25},
    {12, 52, " ", 0x49, 8},
    {12, 60, "\xDB", 0x19},
    {13, 19, "\xDB", 0x19},
    {13, 20, " ", 0x49, 40},
    {13, 60, "\xDB", 0x19},
    {14, 19, "\xDB", 0x19},
    {14, 20, " ", 0x49, 7},
    {14, 27, "\xC4", 0x49, 25},
    {14, 52, " ", 0x49, 8},
    {14, 60, "\xDB", 0x19},
    {15, 19, "\xDB", 0x19},
    {15, 20, " ", 0x49, 13},
    {15, 33, "Enter Password:", 0x4E},
    {15, 48, " ", 0x4E, 12},
    {15, 60, "\xDB", 0x19},
    {16, 19, "\xDB", 0x19},
    {16, 20, " ", 0x49, 12},
    {16, 32, "[", 0x4F},
    {16, 33, "\xB0", 0x4E, 15},
    {16, 48, "]", 0x4F},
    {16, 49, " ", 0x4F, 11},
    {16, 60, "\xDB", 0x19},
    {17, 19, "\xDB", 0x19},
    {17, 20, "\xDC", 0x49, 40},
    {17, 60, "\xDB", 0x19},
    {9, 61, "\xDB", 0x08},
    {10, 61, "\xDB", 0x08},
    {11, 61, "\xDB", 0x08},
    {12, 61, "\xDB", 0x08},
    {13, 61, "\xDB", 0x08},
    {14, 61, "\xDB", 0x08},
    {15, 61, "\xDB", 0x08},
    {16, 61, "\xDB", 0x08},
    {17, 61, "\xDB", 0x08},
    {18, 20, "\xDF", 0x08, 42},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CAPTURE\n", argv[0]);
    return 64;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::stringstream printed;
  printed << file.rdbuf();
  if (!file) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 2;
  }
  e2e::PaneCapture capture;
  std::string why;
  if (!testing_support::ParseCapture(printed.str(), capture, why)) {
    std::cout << "not a screen of 25 rows of 80 cells: " << why << "\n";
    return 1;
  }
  const std::string differences = e2e::Differences(capture, kLockPicture, true);
  if (differences.empty()) return 0;
  std::cout << differences << capture.Describe();
  return 1;
}
