// The keys of a virtual console, as the kernel sends their key codes, made into
// what the PC's keyboard would give: the three traps by scan code, the cursor
// block's prefix and the shift state (Ctrl the only modifier, Num Lock and Caps
// Lock off, Scroll Lock not looked at), and every other key as the character of
// the console's keymap and its scan code.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/linux/vt_key_codes.h"

namespace {

using platform::VtKeymap;

// Key codes of the kernel.
enum : std::uint8_t {
  kTwo = 3, kBackspace = 14, kEnter = 28, kCtrl = 29, kA = 30, kShift = 42, kC = 46, kAlt = 56,
  kE = 18, kCapsLock = 58, kNumLock = 69, kScrollLock = 70, kPad9 = 73, kRightCtrl = 97, kPageUp = 104,
};
constexpr std::uint8_t kUp = 0x80;

// A few keys as the console hands out the kernel's default keymap (typed
// symbols, type << 8 | value), in the planes plain, Shift (1), Ctrl (4) and
// Shift+Ctrl (5).
VtKeymap DefaultKeys() {
  VtKeymap keymap;
  auto put = [&](int code, std::uint16_t plain, std::uint16_t shifted, std::uint16_t control) {
    keymap.entries[0][code] = plain;
    keymap.entries[1][code] = shifted;
    keymap.entries[4][code] = control;
    keymap.entries[5][code] = control;
  };
  put(kA, 0x0B61, 0x0B41, 0x0001);          // a, A (letters), Control_a
  put(kC, 0x0B63, 0x0B43, 0x0003);          // c, C, Control_c
  put(kTwo, 0x0032, 0x0040, 0x0000);        // 2, @, nul
  put(kEnter, 0x0201, 0x0201, 0x0201);      // Return
  put(kBackspace, 0x007F, 0x007F, 0x0008);  // Delete
  put(kPageUp, 0x0118, 0x0118, 0x0118);     // Prior
  put(kPad9, 0x0309, 0x0309, 0x0309);       // KP_9
  put(kScrollLock, 0x0209, 0x0203, 0x0206);  // Scroll_Lock (Hold), Show_Memory, Show_State
  // As a keymap loaded for Unicode may hold characters: e, E, and é on Ctrl.
  put(kE, 0xF065, 0xF045, 0xF0E9);
  return keymap;
}

struct Case {
  const char* name;
  std::vector<std::uint8_t> codes;
  std::uint8_t locks;
  std::vector<std::uint8_t> pairs;
  std::uint32_t traps;
};

constexpr std::uint32_t Trap(platform::TrapId id) { return 1u << id; }

TEST(VtKeyCodes, TrapsByThePcsRuleAndEveryOtherKeyAsTheBiosGivesIt) {
  const VtKeymap keymap = DefaultKeys();
  const Case cases[] = {
      {"Ctrl+Page Up of the cursor block", {kCtrl, kPageUp, kPageUp | kUp, kCtrl | kUp}, 0, {},
       Trap(platform::kTrapCtrlPageUp)},
      {"right Ctrl+Page Up", {kRightCtrl, kPageUp}, 0, {}, Trap(platform::kTrapCtrlPageUp)},
      {"Ctrl+Page Up of the keypad", {kCtrl, kPad9}, 0, {0x00, 0x49}, 0},
      {"Ctrl+Shift+Page Up", {kCtrl, kShift, kPageUp}, 0, {0xE0, 0x49}, 0},
      {"Ctrl+C", {kCtrl, kC, kC | kUp}, 0, {}, Trap(platform::kTrapInterruptKey)},
      {"Ctrl+C with Num Lock on", {kCtrl, kC}, platform::kVtNumLock, {0x03, 0x2E}, 0},
      {"Ctrl+C after Caps Lock", {kCapsLock, kCapsLock | kUp, kCtrl, kC}, 0, {0x03, 0x2E}, 0},
      {"Ctrl+C with Scroll Lock on", {kScrollLock, kScrollLock | kUp, kCtrl, kC}, 0, {},
       Trap(platform::kTrapInterruptKey)},
      {"Ctrl+Alt+C", {kCtrl, kAlt, kC}, 0, {0x00, 0x2E}, 0},
      {"Ctrl+Shift+C", {kCtrl, kShift, kC}, 0, {0x03, 0x2E}, 0},
      {"Ctrl+Scroll Lock", {kCtrl, kScrollLock, kScrollLock | kUp}, 0, {}, Trap(platform::kTrapQuitKey)},
      {"Scroll Lock alone", {kScrollLock, kScrollLock | kUp}, 0, {}, 0},
      {"a, Shift+C and Shift+2", {kA, kA | kUp, kShift, kC, kC | kUp, kTwo, kShift | kUp}, 0,
       {'a', 0x1E, 'C', 0x2E, '@', 0x03}, 0},
      {"a with Caps Lock on", {kA}, platform::kVtCapsLock, {'A', 0x1E}, 0},
      {"Enter and Backspace", {kEnter, kEnter | kUp, kBackspace}, 0, {0x0D, 0x1C, 0x08, 0x0E}, 0},
      {"e, Shift+E and Ctrl+E of Unicode entries", {kE, kShift, kE, kShift | kUp, kCtrl, kE}, 0,
       {'e', 0x12, 'E', 0x12, 0x82, 0x12}, 0},
      {"E with Caps Lock on: a Unicode entry is no letter", {kE}, platform::kVtCapsLock, {'e', 0x12}, 0},
      {"keypad 9 with Num Lock on", {kPad9}, platform::kVtNumLock, {'9', 0x49}, 0},
      {"Num Lock held down toggles once", {kNumLock, kNumLock, kNumLock | kUp, kCtrl, kC}, 0, {0x03, 0x2E}, 0},
      {"a key code of three bytes is passed over", {0x00, 0x81, 0x48, kA}, 0, {'a', 0x1E}, 0},
  };
  for (const Case& c : cases) {
    platform::VtKeyCodes codes(keymap, c.locks);
    std::vector<std::uint8_t> out(2 * c.codes.size() + 2);
    std::uint32_t traps = 0;
    const std::size_t length = codes.Translate(c.codes.data(), c.codes.size(), out.data(), traps);
    out.resize(length);
    EXPECT_EQ(out, c.pairs) << c.name;
    EXPECT_EQ(traps, c.traps) << c.name;
  }
}

// A key code split over two reads is still one key.
TEST(VtKeyCodes, AKeyCodeSplitOverTwoReadsIsOneKey) {
  const VtKeymap keymap = DefaultKeys();
  platform::VtKeyCodes codes(keymap, 0);
  const std::uint8_t first[] = {kCtrl, 0x00, 0x81};
  const std::uint8_t second[] = {0x48, kC};
  std::uint8_t out[16];
  std::uint32_t traps = 0;
  EXPECT_EQ(codes.Translate(first, sizeof first, out, traps), 0u);
  EXPECT_EQ(codes.Translate(second, sizeof second, out, traps), 0u);
  EXPECT_EQ(traps, Trap(platform::kTrapInterruptKey));
}

}  // namespace
