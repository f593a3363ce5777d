#include "platform/linux/vt_key_codes.h"

#include "platform/code_page.h"
#include "platform/device.h"

namespace platform {

namespace {

constexpr std::uint8_t kReleased = 0x80;
constexpr std::uint8_t kCursorBlock = 0xE0;  // the BIOS's character for a prefixed key
constexpr std::uint8_t kEnterCharacter = 0x0D;
constexpr std::uint8_t kBackspaceCharacter = 0x08;
constexpr std::uint8_t kDeleteCharacter = 0x7F;
constexpr char32_t kFirstPrintable = 0x20;

// The kernel's key codes of the keys the PC's shift state is made of.
enum Code : int {
  kLeftCtrl = 29, kLeftShift = 42, kRightShift = 54, kLeftAlt = 56, kCapsLock = 58,
  kNumLock = 69, kScrollLock = 70, kFirstPad = 71, kLastPad = 83, kPadMinus = 74, kPadPlus = 78,
  kRightCtrl = 97, kRightAlt = 100,
  kFirstUnprefixedScan = 1, kLastUnprefixedScan = 88,  // these codes are the PC's scan codes
};

// The kernel's key symbol types and modifier planes.
enum SymbolType : int { kLatin = 0, kSpecial = 2, kPad = 3, kAscii = 9, kLetter = 11 };
constexpr int kSpecialEnter = 1;
constexpr int kPlaneShift = 1, kPlaneAltGr = 2, kPlaneCtrl = 4;
constexpr int kSymbolTypes = 15;
constexpr std::uint16_t kUnicodeFlip = 0xF000;

// Keys that arrive with the prefix E0h on a PC, by key code, and their scan codes.
struct PrefixedKey {
  int code;
  std::uint8_t scan;
};
constexpr PrefixedKey kPrefixedKeys[] = {
    {96, 0x1C},  {97, 0x1D},  {98, 0x35},  {100, 0x38}, {102, 0x47}, {103, 0x48}, {104, 0x49},
    {105, 0x4B}, {106, 0x4D}, {107, 0x4F}, {108, 0x50}, {109, 0x51}, {110, 0x52}, {111, 0x53},
};

// The three traps: scan code, prefixed, trap. They fire with Ctrl the only
// modifier held and Num Lock and Caps Lock off; Scroll Lock is not looked at.
struct Trap {
  std::uint8_t scan;
  bool prefixed;
  TrapId id;
};
constexpr Trap kTraps[] = {
    {0x49, true, kTrapCtrlPageUp},     // Page Up of the cursor block
    {0x46, false, kTrapQuitKey},       // Scroll Lock: Ctrl+Break on an 84-key keyboard
    {0x2E, false, kTrapInterruptKey},  // C
};

// What the keypad types with Num Lock on, by key code from 71.
constexpr char kPadCharacters[] = "789-456+1230.";

struct Scan {
  std::uint8_t code = 0;
  bool prefixed = false;
};

Scan ScanOf(int code) {
  if (code >= kFirstUnprefixedScan && code <= kLastUnprefixedScan) return {static_cast<std::uint8_t>(code), false};
  for (const PrefixedKey& key : kPrefixedKeys) {
    if (key.code == code) return {key.scan, true};
  }
  return {};
}

// The code page 437 byte a key symbol types; -1 for none.
// The console hands its keymap out as typed symbols (type << 8 | value) and
// Unicode characters (the code point with F000h flipped, so that they sit above
// every type).
bool IsTyped(std::uint16_t symbol) { return (symbol >> 8) < kSymbolTypes; }

// The code page 437 byte a key symbol types; -1 for none.
int CharacterOf(std::uint16_t symbol) {
  char32_t character = symbol ^ kUnicodeFlip;
  if (IsTyped(symbol)) {
    const int type = symbol >> 8;
    const int value = symbol & 0xFF;
    if (type == kSpecial && value == kSpecialEnter) return kEnterCharacter;
    if (type != kLatin && type != kLetter && type != kAscii) return -1;
    character = static_cast<char32_t>(value);
  }
  // The key above Enter sends Delete on a console; the PC's BIOS gives Backspace.
  if (character == kDeleteCharacter) return kBackspaceCharacter;
  // Control characters (Ctrl+letters, Tab, Escape) are the BIOS's own bytes.
  if (character < kFirstPrintable) return static_cast<int>(character);
  // A glyph code page 437 has only in a control position (the section sign at
  // 15h, the note at 0Dh, the house at 7Fh) types nothing, as in a terminal: its
  // byte would be a control key's.
  const int byte = Cp437FromUnicode(character);
  return byte < static_cast<int>(kFirstPrintable) || byte == kDeleteCharacter ? -1 : byte;
}

}  // namespace

void VtKeyCodes::SetDown(int code, bool down) {
  const std::uint32_t bit = 1u << (code % 32);
  down_[code / 32] = down ? (down_[code / 32] | bit) : (down_[code / 32] & ~bit);
}

std::size_t VtKeyCodes::Translate(const std::uint8_t* raw, std::size_t length, std::uint8_t* out,
                                  std::uint32_t& traps) {
  std::uint8_t* const start = out;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t byte = raw[i];
    if (long_code_length_ > 0 || (byte & ~kReleased) == 0) {
      // 0 (or 80h released), then the code's high and low seven bits.
      long_code_[long_code_length_++] = byte;
      if (long_code_length_ < 3) continue;
      long_code_length_ = 0;
      const int code = ((long_code_[1] & 0x7F) << 7) | (long_code_[2] & 0x7F);
      if (code < kKeymapKeys) Key(code, (long_code_[0] & kReleased) == 0, out, traps);
      continue;
    }
    Key(byte & ~kReleased, (byte & kReleased) == 0, out, traps);
  }
  return static_cast<std::size_t>(out - start);
}

void VtKeyCodes::Key(int code, bool pressed, std::uint8_t*& out, std::uint32_t& traps) {
  const bool repeated = pressed && Down(code);
  SetDown(code, pressed);
  if (!pressed) return;
  if (!repeated && code == kNumLock) locks_ ^= kVtNumLock;
  if (!repeated && code == kCapsLock) locks_ ^= kVtCapsLock;
  if (!repeated && code == kScrollLock) locks_ ^= kVtScrollLock;
  Press(code, out, traps);
}

void VtKeyCodes::Press(int code, std::uint8_t*& out, std::uint32_t& traps) {
  const bool shift = Down(kLeftShift) || Down(kRightShift);
  const bool ctrl = Down(kLeftCtrl) || Down(kRightCtrl);
  const bool alt = Down(kLeftAlt) || Down(kRightAlt);
  const Scan scan = ScanOf(code);
  if (scan.code == 0) return;
  const bool ctrl_only = ctrl && !shift && !alt && (locks_ & (kVtNumLock | kVtCapsLock)) == 0;
  for (const Trap& trap : kTraps) {
    if (ctrl_only && trap.scan == scan.code && trap.prefixed == scan.prefixed) {
      traps |= 1u << trap.id;
      return;  // a trapped press never reaches the keyboard buffer
    }
  }
  // The shift and lock keys only change the state.
  switch (code) {
    case kLeftCtrl: case kRightCtrl: case kLeftShift: case kRightShift: case kLeftAlt: case kRightAlt:
    case kCapsLock: case kNumLock: case kScrollLock:
      return;
    default:
      break;
  }
  // Right Alt is Alt to the traps, as on the PC, but AltGr to the keymap.
  const bool left_alt = Down(kLeftAlt);
  int character = -1;
  if (!left_alt && code >= kFirstPad && code <= kLastPad) {
    const bool digits = ((locks_ & kVtNumLock) != 0) != shift;
    if (digits || code == kPadMinus || code == kPadPlus) character = kPadCharacters[code - kFirstPad];
  } else if (!left_alt) {
    const int plane = (shift ? kPlaneShift : 0) | (Down(kRightAlt) ? kPlaneAltGr : 0) | (ctrl ? kPlaneCtrl : 0);
    std::uint16_t symbol = keymap_.entries[plane][code];
    // Caps Lock turns letters the other way, as Shift does.
    if ((locks_ & kVtCapsLock) != 0 && IsTyped(symbol) && (symbol >> 8) == kLetter) {
      symbol = keymap_.entries[plane ^ kPlaneShift][code];
    }
    character = CharacterOf(symbol);
  }
  if (character > 0) {
    *out++ = static_cast<std::uint8_t>(character);
    // E0h with a scan code is a key of the cursor block: the character E0h (alpha)
    // comes without one, as the BIOS gives a character typed with Alt and the keypad.
    *out++ = character == kCursorBlock ? 0 : scan.code;
  } else {
    *out++ = scan.prefixed ? kCursorBlock : 0;  // a key without a character
    *out++ = scan.code;
  }
}

}  // namespace platform
