// How a Linux virtual console takes the bytes written to it, for the program's
// run. The screens are written as UTF-8, which the console decodes only in its
// UTF-8 mode; in its other mode (console-setup turns UTF-8 off with ESC %@ for a
// charmap such as ISO-8859-15) each byte is a character of its own, and a block
// shows as three letters. The console's own mode is found at the start, kept in
// memory and in the run directory for the service that started us (should we be
// killed), and given back at the end.
#pragma once

namespace platform {

class VtOutputMode {
 public:
  // The bytes that switch a console to UTF-8. They go before each frame, so that
  // whatever switched it back meanwhile (console-setup loading its font again),
  // every frame is decoded as written.
  static constexpr char kUtf8[] = "\033%G";

  // On a virtual console: learns its own mode (from the record a killed run left,
  // else from the console itself) and switches it to UTF-8. False, changing
  // nothing, elsewhere.
  bool Take(int descriptor);
  bool Taken() const { return taken_; }

  // Gives the console its own mode back.
  void GiveBack(int descriptor);

 private:
  bool taken_ = false;
  bool own_utf8_ = true;
  char saved_name_[32] = {};  // in the run directory
};

}  // namespace platform
