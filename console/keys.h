// Turning the bytes a terminal sends into the keys the console reports. Pure:
// the caller passes in the bytes and whether more of them may still arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/key_names.h"

namespace console {

// What PollKey returns: no bytes (no key), one character, or a zero byte and the
// PC scan code of a key without a character.
struct Key {
  std::uint8_t bytes[2] = {0, 0};
  std::uint8_t length = 0;

  bool Empty() const { return length == 0; }
  std::uint8_t First() const { return bytes[0]; }
  static Key Character(std::uint8_t c) { return Key{{c, 0}, 1}; }
  static Key Scan(std::uint8_t code) { return Key{{0, code}, 2}; }
};

inline constexpr std::uint8_t kEnter = 0x0D;
inline constexpr std::uint8_t kBackspace = 0x08;
inline constexpr std::uint8_t kEscape = 0x1B;

// As xterm reports them; Meta is kept apart so that Ctrl+Meta is not taken for Ctrl.
enum Modifier : std::uint8_t { kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8 };

struct DecodedKey {
  Key key;
  platform::KeyName name = platform::KeyName::kNone;  // for keys without a character
  std::uint8_t modifiers = 0;                          // Modifier bits
};

enum class DecodeStatus {
  kKey,         // one key decoded from the first `consumed` bytes
  kIncomplete,  // the bytes may be the start of a sequence: wait for more
  kEmpty,       // no bytes
};

struct DecodeResult {
  DecodeStatus status = DecodeStatus::kEmpty;
  std::size_t consumed = 0;
  DecodedKey key;
};

// Decodes the first key in `bytes`. With `more_may_come` false (the escape pause
// has passed) an incomplete sequence is taken as it stands: a lone Escape is Escape.
DecodeResult DecodeKey(std::span<const std::uint8_t> bytes, bool more_may_come,
                       const platform::KeyboardProfile& profile);

}  // namespace console
