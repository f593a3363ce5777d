// How a Linux virtual console takes the bytes written to it, for the program's
// run. The screens are written as UTF-8, which the console decodes only in its
// UTF-8 mode; in its other mode (console-setup turns UTF-8 off with ESC %@ for a
// charmap such as ISO-8859-15) each byte is a character of its own, and a block
// shows as three letters. The console's own mode is found at the start, followed
// while the program runs (console-setup may switch it as it loads its font), kept
// in memory and in the run directory for the service that started us (should we
// be killed), and given back at the end.
#pragma once

#include "platform/linux/run_directory.h"

namespace platform {

// Gives the virtual console at `descriptor` the mode of taking bytes that a lock on
// it kept under the console's name (`console`, e.g. "tty1") and could not give
// back, and forgets it; a torn record gives nothing back and goes too. One the
// console refuses (no write goes through) stays kept for the next lock.
KeptSetting GiveBackKeptOutputMode(int descriptor, const char* console);

class VtOutputMode {
 public:
  // On a virtual console: learns its own mode (from the record a killed run left,
  // else from the console itself) and switches it to UTF-8. False, changing
  // nothing, elsewhere.
  bool Take(int descriptor);
  bool Taken() const { return taken_; }

  // Before each frame: a console that something else switched out of UTF-8 since
  // the last frame has that mode as its own from now on, and is switched to UTF-8
  // again, so that every frame is decoded as written.
  void Keep(int descriptor);

  // Gives the console its own mode back; kept in the run directory while the
  // console refuses it (it hung up).
  void GiveBack(int descriptor);

 private:
  // A switch out of UTF-8 that something else made since the last look makes that
  // mode the console's own.
  void Follow(int descriptor);

  bool taken_ = false;
  bool own_utf8_ = true;
  int screen_ = -1;  // the console's /dev/vcsaN, where the cursor is read
  char saved_name_[32] = {};  // in the run directory
};

}  // namespace platform
