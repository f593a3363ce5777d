// The keyboard of a Linux virtual console for the program's run: read as key
// codes, so that the break traps see what the PC's keyboard interrupt saw, no key
// holds the console's output (Scroll Lock), and no kernel action bound to a
// trapped combination runs (Ctrl+Scroll Lock). The console's mode and lock flags
// are kept, in memory and in the run directory for the service that started us
// (should we be killed), and given back at the end.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/linux/run_directory.h"
#include "platform/linux/vt_key_codes.h"

namespace platform {

// A kept record of a console's keyboard, "MODE FLAGS" in the kernel's numbers.
// False when it is torn, or holds key codes, which no console has as its own.
bool ParseKeptKeyboard(const char* text, int& mode, std::uint8_t& locks);

// Gives the virtual console at `descriptor` the keyboard mode and lock flags that
// a lock on it kept under the console's name (`console`, e.g. "tty1") and could not
// give back, and forgets them. A record that tells nothing gives the mode of a
// UTF-8 console, no lock lit; one the console refuses stays kept for the next lock.
KeptSetting GiveBackKeptKeyboard(int descriptor, const char* console);

class VtKeyboard {
 public:
  VtKeyboard() : codes_(keymap_, 0) {}

  // On a virtual console: reads its keymap, switches it to key codes and lets
  // output held by Scroll Lock go on. False, changing nothing, elsewhere.
  bool Take(int descriptor);
  bool Taken() const { return taken_; }

  // Reads what the console sent, as character and scan code pairs (at most
  // `capacity` bytes); trapped presses set their TrapId bits in `traps`. `got` is
  // what read returned.
  std::size_t Read(int descriptor, std::uint8_t* buffer, std::size_t capacity, std::uint32_t& traps,
                   ssize_t& got);

  // Gives the console its keyboard mode and lock flags back; kept in the run
  // directory while the console refuses them (it hung up).
  void GiveBack(int descriptor);

 private:
  VtKeymap keymap_;
  VtKeyCodes codes_;
  bool taken_ = false;
  int own_mode_ = 0;
  std::uint8_t own_locks_ = 0;
  std::uint8_t shown_locks_ = 0;
  char saved_name_[32] = {};  // in the run directory
};

}  // namespace platform
