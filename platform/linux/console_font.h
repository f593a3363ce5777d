// The font of a Linux virtual console during the program's run. A frame buffer
// console larger than 80x25 gets a code page 437 font whose cells make it 80x25,
// and any console whose font has 512 glyphs or lacks one the screens draw gets
// one of its own cell;
// the console's own font is kept, in memory and in a file for the service that
// started us (should we be killed), and given back at the end.
#pragma once

#include "platform/linux/run_directory.h"

namespace platform {

// Gives the virtual console at `descriptor` its own font that a lock on it kept
// under the console's name (`console`, e.g. "tty1") and could not give back, and
// forgets it; one the console refuses stays kept for the next lock.
KeptSetting GiveBackKeptFont(int descriptor, const char* console);

class ConsoleFont {
 public:
  // Loads the fitting font on the console at `descriptor` when it needs one. Called
  // at the start and again whenever the console's size changes. True when it loaded
  // one, so the console's size has changed.
  bool Fit(int descriptor);

  // Gives the console its own font back, when one was taken.
  void GiveBack(int descriptor);

 private:
  bool TakeOwnFont(int descriptor);

  bool looked_ = false;  // the first call looks for a font left by a killed run
  bool held_ = false;    // the console's own font is kept and must go back
  char saved_name_[32] = {};  // in the run directory
};

}  // namespace platform
