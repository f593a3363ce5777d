#include "console/keys.h"

#include "console/key_tables.h"
#include "platform/code_page.h"
#include "platform/sizes.h"

namespace console {

namespace {

using platform::KeyName;
using Bytes = std::span<const std::uint8_t>;
using namespace key_tables;

constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kDelete = 0x7F;
// A sequence that runs on longer than this without its final byte is garbage.
constexpr std::size_t kMaxSequenceBytes = 32;

template <typename Entry, std::size_t N, typename Match>
const Entry* Find(const Entry (&table)[N], Match match) {
  for (const Entry& entry : table) {
    if (match(entry)) return &entry;
  }
  return nullptr;
}

DecodeResult Decoded(DecodedKey key, std::size_t consumed) {
  return {DecodeStatus::kKey, consumed, key};
}

constexpr DecodeResult kIncomplete{DecodeStatus::kIncomplete, 0, {}};

DecodedKey Character(std::uint8_t c) { return {Key::Character(c), KeyName::kNone, 0}; }
DecodedKey WithoutCharacter(std::uint8_t scan = 0, std::uint8_t modifiers = 0) {
  return {Key::Scan(scan), KeyName::kNone, modifiers};
}

DecodedKey Named(KeyName name, std::uint8_t modifiers) {
  const ScanCodes* codes = Find(kScanCodes, [name](const ScanCodes& c) { return c.name == name; });
  if (codes == nullptr) return WithoutCharacter(0, modifiers);
  // The BIOS looks at Alt first, then Ctrl, then Shift.
  const std::uint8_t scan = (modifiers & kAlt)     ? codes->alt
                            : (modifiers & kCtrl)  ? codes->ctrl
                            : (modifiers & kShift) ? codes->shift
                                                   : codes->plain;
  return {Key::Scan(scan), name, modifiers};
}

// xterm's modifier parameter is 1 + the modifier bits.
std::uint8_t ModifiersFrom(int parameter) {
  return parameter >= 2 && parameter <= 16 ? static_cast<std::uint8_t>(parameter - 1) : 0;
}

DecodedKey AltOf(std::uint8_t c) {
  for (const AltRow& row : kAltRows) {
    for (int i = 0; row.plain[i] != 0; ++i) {
      const auto scan = static_cast<std::uint8_t>(row.first_scan + i);
      if (static_cast<std::uint8_t>(row.plain[i]) == c) return WithoutCharacter(scan, kAlt);
      if (static_cast<std::uint8_t>(row.shifted[i]) == c && c != 0) {
        return WithoutCharacter(scan, kAlt | kShift);
      }
    }
  }
  return WithoutCharacter(0, kAlt);
}

DecodedKey WithAlt(const DecodedKey& key) {
  if (key.name != KeyName::kNone) return Named(key.name, key.modifiers | kAlt);
  if (key.key.length == 1) return AltOf(key.key.First());
  return WithoutCharacter(key.key.bytes[1], key.modifiers | kAlt);
}

// A byte from 80h up: the start of a valid UTF-8 character is that character, and
// anything else is a terminal sending code page 437 bytes, one byte a character.
// What the locale claims does not count: the same key gives the same byte anyway.
DecodeResult DecodeHighByte(Bytes bytes, bool more_may_come) {
  const std::uint8_t lead = bytes[0];
  const DecodeResult as_byte = Decoded(Character(lead), 1);
  const Utf8Lead* form =
      Find(kUtf8Leads, [lead](const Utf8Lead& l) { return lead >= l.first && lead <= l.last; });
  if (form == nullptr) return as_byte;
  char32_t code_point = lead & form->value_mask;
  for (std::size_t i = 1; i < form->length; ++i) {
    if (i >= bytes.size()) return more_may_come ? kIncomplete : as_byte;
    const std::uint8_t low = i == 1 ? form->second_low : 0x80;
    const std::uint8_t high = i == 1 ? form->second_high : 0xBF;
    if (bytes[i] < low || bytes[i] > high) return as_byte;
    code_point = (code_point << 6) | (bytes[i] & 0x3F);
  }
  // Only the upper half can be typed this way: a glyph of the control range
  // (e.g. the note at 0Dh) must not turn into Enter.
  const int byte = platform::Cp437FromUnicode(code_point);
  const DecodedKey key = byte >= 0x80 && byte <= 0xFF ? Character(static_cast<std::uint8_t>(byte))
                                                      : WithoutCharacter();
  return Decoded(key, form->length);
}

// One key that does not start with Escape.
DecodeResult DecodePlain(Bytes bytes, bool more_may_come) {
  const std::uint8_t b = bytes[0];
  if (b == kCarriageReturn) {
    if (bytes.size() == 1 && more_may_come) return kIncomplete;  // a line feed may follow
    const bool pair = bytes.size() >= 2 && bytes[1] == kLineFeed;
    return Decoded(Character(kEnter), pair ? 2 : 1);
  }
  if (b == kLineFeed) return Decoded(Character(kEnter), 1);
  if (b == kDelete || b == kBackspace) return Decoded(Character(kBackspace), 1);
  if (b == 0) return Decoded(WithoutCharacter(0x03, kCtrl), 1);  // Ctrl+@, as the BIOS has it
  if (b < 0x80) return Decoded(Character(b), 1);
  return DecodeHighByte(bytes, more_may_come);
}

// The body of a CSI or SS3 sequence: parameters, then a final byte.
struct Sequence {
  DecodeStatus status = DecodeStatus::kIncomplete;
  std::size_t length = 0;  // bytes including the introducer
  bool complete = false;   // ended in a final byte
  bool plain = true;       // only digits and semicolons before the final byte
  int parameters[2] = {0, 0};
  int count = 0;
  std::uint8_t final = 0;
};

Sequence ParseSequence(Bytes bytes, std::size_t start, bool more_may_come) {
  Sequence s;
  for (std::size_t i = start; i < bytes.size() && i < kMaxSequenceBytes; ++i) {
    const std::uint8_t b = bytes[i];
    if (b >= 0x40 && b <= 0x7E) {
      s.final = b;
      s.complete = true;
      s.length = i + 1;
    } else if (b >= '0' && b <= '9') {
      if (s.count == 0) s.count = 1;
      if (s.count > 2) continue;  // later parameters mean nothing to a key
      int& p = s.parameters[s.count - 1];
      if (p < 10000) p = p * 10 + (b - '0');
      continue;
    } else if (b == ';') {
      s.count = (s.count == 0 ? 1 : s.count) + 1;
      continue;
    } else if (b >= 0x20 && b <= 0x3F) {
      s.plain = false;  // private markers and intermediates: no key we know
      continue;
    } else {
      s.length = i;  // broken off by a byte that cannot be part of it
    }
    s.status = DecodeStatus::kKey;
    return s;
  }
  const std::size_t seen = bytes.size() < kMaxSequenceBytes ? bytes.size() : kMaxSequenceBytes;
  if (seen < kMaxSequenceBytes && more_may_come) return s;
  s.status = DecodeStatus::kKey;
  s.length = seen;
  return s;
}

DecodedKey CsiKey(const Sequence& s) {
  if (!s.complete || !s.plain) return WithoutCharacter();
  const std::uint8_t modifiers = ModifiersFrom(s.count >= 2 ? s.parameters[1] : 1);
  if (s.final == '~') {
    const int code = s.parameters[0];
    const TildeKey* key = Find(kTildeKeys, [code](const TildeKey& t) { return t.code == code; });
    return key ? Named(key->name, modifiers) : WithoutCharacter();
  }
  if (s.final == 'Z') return WithoutCharacter(0x0F, kShift);  // Shift+Tab
  const FinalKey* key = Find(kLetterKeys, [&s](const FinalKey& k) { return k.final == s.final; });
  return key ? Named(key->name, modifiers) : WithoutCharacter();
}

DecodedKey Ss3Key(const Sequence& s) {
  if (!s.complete || !s.plain) return WithoutCharacter();
  // Older terminals put the modifier straight after SS3.
  const std::uint8_t modifiers =
      ModifiersFrom(s.count > 0 ? s.parameters[s.count >= 2 ? 1 : 0] : 1);
  if (const FinalKey* key =
          Find(kLetterKeys, [&s](const FinalKey& k) { return k.final == s.final; })) {
    return Named(key->name, modifiers);
  }
  const KeypadKey* pad = Find(kKeypadKeys, [&s](const KeypadKey& k) { return k.final == s.final; });
  return pad ? Character(pad->character) : WithoutCharacter();
}

DecodeResult DecodeLinuxFunctionKey(Bytes bytes, bool more_may_come) {
  if (bytes.size() < 4) {
    return more_may_come ? kIncomplete : Decoded(WithoutCharacter(), bytes.size());
  }
  const std::uint8_t f = bytes[3];
  if (f < 0x40 || f > 0x7E) return Decoded(WithoutCharacter(), 3);
  const FinalKey* key = Find(kLinuxFunctionKeys, [f](const FinalKey& k) { return k.final == f; });
  return Decoded(key ? Named(key->name, 0) : WithoutCharacter(), 4);
}

// Sequences the terminal's description announces: a complete one is its key; a
// cut-off one may still be completed.
DecodeResult DecodeProfileSequence(Bytes bytes, bool more_may_come,
                                   const platform::KeyboardProfile& profile) {
  DecodeResult best = kIncomplete;
  bool prefix = false;
  const int count = profile.sequence_count < platform::kMaxKeySequences
                        ? profile.sequence_count
                        : platform::kMaxKeySequences;
  for (int i = 0; i < count; ++i) {
    const platform::KeySequence& sequence = profile.sequences[i];
    std::size_t length = 0;
    while (length < sizeof sequence.bytes && sequence.bytes[length] != 0) ++length;
    // Only Escape sequences: a control byte as a key would take away Backspace or Enter.
    if (length < 2 || sequence.name == KeyName::kNone || sequence.bytes[0] != '\033') continue;
    std::size_t same = 0;
    while (same < length && same < bytes.size() &&
           bytes[same] == static_cast<std::uint8_t>(sequence.bytes[same])) {
      ++same;
    }
    if (same == length && length > best.consumed) best = Decoded(Named(sequence.name, 0), length);
    if (same == bytes.size() && same < length) prefix = true;
  }
  if (best.status == DecodeStatus::kKey) return best;
  // kEmpty: the description has nothing to say about these bytes.
  return {prefix && more_may_come ? DecodeStatus::kIncomplete : DecodeStatus::kEmpty, 0, {}};
}

DecodeResult DecodeEscape(Bytes bytes, bool more_may_come,
                          const platform::KeyboardProfile& profile) {
  if (bytes.size() == 1) return more_may_come ? kIncomplete : Decoded(Character(kEscape), 1);
  const DecodeResult announced = DecodeProfileSequence(bytes, more_may_come, profile);
  if (announced.status != DecodeStatus::kEmpty) return announced;

  const std::uint8_t second = bytes[1];
  if (second == '[' || second == 'O') {
    if (bytes.size() == 2) return more_may_come ? kIncomplete : Decoded(AltOf(second), 2);
    if (second == '[' && bytes[2] == '[') return DecodeLinuxFunctionKey(bytes, more_may_come);
    const Sequence s = ParseSequence(bytes, 2, more_may_come);
    if (s.status != DecodeStatus::kKey) return kIncomplete;
    return Decoded(second == '[' ? CsiKey(s) : Ss3Key(s), s.length);
  }
  if (second == kEscape) {
    // Escape before a sequence is Alt with that key; Escape twice is one Escape.
    if (bytes.size() == 2) return more_may_come ? kIncomplete : Decoded(Character(kEscape), 2);
    if (bytes[2] != '[' && bytes[2] != 'O') return Decoded(Character(kEscape), 2);
    DecodeResult inner = DecodeEscape(bytes.subspan(1), more_may_come, profile);
    if (inner.status != DecodeStatus::kKey) return inner;
    return Decoded(WithAlt(inner.key), inner.consumed + 1);
  }
  // Escape then a control byte is taken as typed: the control key must not be lost.
  if (second < 0x20 || second == kDelete) return Decoded(Character(kEscape), 1);
  const DecodeResult plain = DecodePlain(bytes.subspan(1), more_may_come);
  if (plain.status != DecodeStatus::kKey) return plain;
  return Decoded(WithAlt(plain.key), plain.consumed + 1);
}

// A key as the BIOS gives it. Its code 84h (Ctrl with either Page Up, or with
// Shift or a lock on too) is a key without a character like any other: the
// keyboard interrupt alone tells the trap by its scan code, prefix and shifts.
DecodeResult DecodeBiosPair(Bytes bytes) {
  constexpr std::uint8_t kCursorBlock = 0xE0;
  if (bytes.size() < 2) return Decoded(WithoutCharacter(), bytes.size());
  const std::uint8_t character = bytes[0];
  const std::uint8_t scan = bytes[1];
  if (character != 0 && !(character == kCursorBlock && scan != 0)) return Decoded(Character(character), 2);
  return Decoded(WithoutCharacter(scan), 2);
}

}  // namespace

DecodeResult DecodeKey(std::span<const std::uint8_t> bytes, bool more_may_come,
                       const platform::KeyboardProfile& profile) {
  if (bytes.empty()) return {};
  if (profile.bios_pairs || !platform::kTerminalSequences) return DecodeBiosPair(bytes);
  if (bytes[0] == kEscape) return DecodeEscape(bytes, more_may_come, profile);
  return DecodePlain(bytes, more_may_come);
}

}  // namespace console
