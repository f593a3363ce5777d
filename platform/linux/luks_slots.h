// Which key slots of a LUKS header are taken, read from the lines `cryptsetup
// luksDump` writes: LUKS1 tells each of its 8 slots as "Key Slot N: ENABLED" or
// "DISABLED"; LUKS2 lists only the taken ones of its 32, as "  N: <type>" under
// "Keyslots:" (an unbound slot is taken too). A header of another version is not
// understood, and then no slot is free.
#pragma once

#include <string_view>

namespace platform {

class LuksSlots {
 public:
  static constexpr int kMostSlots = 32;

  // One line of the dump, without its newline.
  void ReadLine(std::string_view line);

  // The lowest slot that is not taken, or -1 when none is (or the header was not understood).
  int FirstFree() const;

 private:
  int slots_ = 0;  // how many the header's version has: 8 or 32
  bool in_keyslots_ = false;
  bool taken_[kMostSlots] = {};
};

}  // namespace platform
