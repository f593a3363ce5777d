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

#include "platform/linux/vt_key_codes.h"

namespace platform {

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

  // Gives the console its keyboard mode and lock flags back.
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
