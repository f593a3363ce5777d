// The record a lock keeps of a virtual console's keyboard, "MODE FLAGS", as read
// back by the next lock and by the tool that gives a killed lock's console back.
#include <gtest/gtest.h>
#include <linux/kd.h>

#include <cstdint>

#include "platform/linux/vt_keyboard.h"

namespace {

TEST(KeptKeyboard, ReadsTheConsolesOwnModeAndLockFlags) {
  struct Case {
    const char* text;
    bool read;
    int mode;
    std::uint8_t locks;
  };
  const Case cases[] = {
      {"3 0\n", true, K_UNICODE, 0},
      {"1 2\n", true, K_XLATE, 2},     // Num Lock lit
      {"0 5\n", true, K_RAW, 5},       // Scroll Lock and Caps Lock
      {"3 22\n", true, K_UNICODE, 22}, // with the flags a console switch sets
      {"3 x\n", false, 0, 0},          // torn
      {"", false, 0, 0},
      {"2 0\n", false, 0, 0},          // key codes: the lock's own mode, never the console's
      {"3 256\n", false, 0, 0},
  };
  for (const Case& c : cases) {
    int mode = -1;
    std::uint8_t locks = 0xEE;
    EXPECT_EQ(platform::ParseKeptKeyboard(c.text, mode, locks), c.read) << '"' << c.text << '"';
    if (!c.read) continue;
    EXPECT_EQ(mode, c.mode) << c.text;
    EXPECT_EQ(locks, c.locks) << c.text;
  }
}

}  // namespace
