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

#include "tests/support/tmux_steps.h"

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
  testing_support::PaneCapture capture;
  std::string why;
  if (!testing_support::ParseCapture(printed.str(), capture, why)) {
    std::cout << "not a screen of 25 rows of 80 cells: " << why << "\n";
    return 1;
  }
  const std::string differences = testing_support::Differences(capture, expected::kLockPicture, true);
  if (differences.empty()) return 0;
  std::cout << differences << capture.Describe();
  return 1;
}
