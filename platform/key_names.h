// Keys that send a sequence instead of a character, as terminfo names them.
#pragma once

#include <cstdint>

namespace platform {

enum class KeyName : std::uint8_t {
  kNone,
  kUp, kDown, kLeft, kRight,
  kHome, kEnd, kInsert, kDelete, kPageUp, kPageDown,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
};

// One key sequence the terminal's description announces (e.g. kcuu1 = "\033OA").
struct KeySequence {
  KeyName name = KeyName::kNone;
  char bytes[16] = {};  // zero-terminated
};

inline constexpr int kMaxKeySequences = 32;

// How the terminal's keyboard speaks: the key sequences its description adds to
// the built-in ones. Characters are read from the bytes themselves, not from the
// locale: valid UTF-8 as UTF-8, other bytes as code page 437.
struct KeyboardProfile {
  // Each key arrives as two bytes, as the PC's BIOS hands it over: the character
  // and the scan code, the character zero (or E0h) for a key without one.
  bool bios_pairs = false;
  KeySequence sequences[kMaxKeySequences];
  int sequence_count = 0;
};

}  // namespace platform
