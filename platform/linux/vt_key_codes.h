// The keys of a Linux virtual console read as key codes (the console's medium raw
// mode), turned into what the PC's keyboard interrupt and BIOS would make of them:
// each press a character and scan code pair, or a break-trap press matched by
// scan code, the cursor block's prefix and the shift state. The console's own
// keymap gives the characters; the shift and lock states are kept here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The keymap planes read: every mix of Shift, AltGr and Ctrl (the kernel's
// modifier bits 1, 2 and 4). Alt gives no character, as on the PC.
inline constexpr int kKeymapPlanes = 8;
inline constexpr int kKeymapKeys = 128;

// The console's keymap entries (the kernel's 16-bit key symbols) by plane and key code.
struct VtKeymap {
  std::uint16_t entries[kKeymapPlanes][kKeymapKeys] = {};
};

// Lock states as the console's keyboard flags give them (KDGKBLED's bits).
enum VtLock : std::uint8_t { kVtScrollLock = 1, kVtNumLock = 2, kVtCapsLock = 4 };

class VtKeyCodes {
 public:
  VtKeyCodes(const VtKeymap& keymap, std::uint8_t locks) : keymap_(keymap), locks_(locks) {}

  // Turns the bytes read into character and scan code pairs in `out` (at most
  // two bytes for each byte read, so `out` holds twice `length`); returns how
  // many bytes were written. Trapped presses set their TrapId bits in `traps`
  // and write nothing.
  std::size_t Translate(const std::uint8_t* raw, std::size_t length, std::uint8_t* out, std::uint32_t& traps);

  std::uint8_t Locks() const { return locks_; }
  void SetLocks(std::uint8_t locks) { locks_ = locks; }

 private:
  void Key(int code, bool pressed, std::uint8_t*& out, std::uint32_t& traps);
  void Press(int code, std::uint8_t*& out, std::uint32_t& traps);
  bool Down(int code) const { return (down_[code / 32] >> (code % 32) & 1u) != 0; }
  void SetDown(int code, bool down);

  const VtKeymap& keymap_;
  std::uint8_t locks_;
  std::uint32_t down_[kKeymapKeys / 32] = {};
  // A key code of 128 or more comes as three bytes; those seen so far.
  std::uint8_t long_code_[3] = {};
  int long_code_length_ = 0;
};

}  // namespace platform
