// The console's break-key traps and key polling, driven by a scripted keyboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "console/console.h"
#include "tests/support/scripted_device.h"

namespace {

using console::Console;
using console::Key;
using platform::kTrapInterruptKey;
using platform::kTrapQuitKey;
using testing_support::ScriptedDevice;

// What the handler saw. The handler is a plain function, so it reports here.
struct HandlerLog {
  ScriptedDevice* device = nullptr;
  int calls = 0;
  // Calls running now: raised on entry and lowered on exit, so it is back at 0 once the outermost
  // call returns.
  int depth = 0;
  // Highest depth reached: 1 means the calls ran one after another, 2 that one ran inside another.
  int deepest = 0;
  // Presses made while the first call runs, each followed by a console step.
  std::vector<platform::TrapId> presses_during_first;
};

HandlerLog handler_log;

// Rings two bells in each call. The first call also plays the scripted presses, with one bell
// after each as the console step at which a trap can run. A nested or later call finds `calls`
// above 1 and presses nothing, so the presses cannot repeat themselves.
void RecordingHandler(Console& console) {
  ++handler_log.calls;
  handler_log.deepest = std::max(handler_log.deepest, ++handler_log.depth);
  if (handler_log.calls == 1) {
    for (const platform::TrapId trap : handler_log.presses_during_first) {
      handler_log.device->PressTrap(trap);
      console.Beep();
    }
  }
  console.Beep();
  console.Beep();
  --handler_log.depth;
}

class ConsoleTrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is global and outlives a test, so it is reset first. The device pointer is set after
    // that, or the reset would clear it.
    handler_log = HandlerLog{};
    handler_log.device = &device;
    console.SetTrapHandler(RecordingHandler);
  }

  ScriptedDevice device;
  Console console{device};
};

TEST_F(ConsoleTrapTest, PressRunsTheHandlerAtTheNextStep) {
  device.Type("ab").PressTrap(kTrapInterruptKey).Type("c");
  EXPECT_EQ(console.PollKey().First(), 'a');
  EXPECT_EQ(handler_log.calls, 0);
  EXPECT_EQ(console.PollKey().First(), 'b');
  EXPECT_EQ(handler_log.calls, 1);
  EXPECT_EQ(console.PollKey().First(), 'c');
  EXPECT_EQ(handler_log.calls, 1);
  EXPECT_EQ(device.Bells(), 2);
}

TEST_F(ConsoleTrapTest, TwoPressesRunTheHandlerTwice) {
  device.Type("a").PressTrap(kTrapInterruptKey).Type("b").PressTrap(kTrapInterruptKey).Type("c");
  for (const char expected : {'a', 'b', 'c'}) EXPECT_EQ(console.PollKey().First(), expected);
  EXPECT_EQ(handler_log.calls, 2);
  EXPECT_EQ(handler_log.deepest, 1);
}

TEST_F(ConsoleTrapTest, SameTrapDuringItsHandlerRunsOnceMoreAfterIt) {
  // Pressed twice while held: remembered once.
  handler_log.presses_during_first = {kTrapInterruptKey, kTrapInterruptKey};
  device.PressTrap(kTrapInterruptKey);
  // No key is typed here; moving the cursor is the console step that lets the waiting trap run.
  console.Locate(1, 1);
  EXPECT_EQ(handler_log.calls, 2);
  EXPECT_EQ(handler_log.deepest, 1);
  // The first call rings once after each of its two presses and then twice more; the one
  // remembered press adds a second call with two, 6 in all.
  EXPECT_EQ(device.Bells(), 2 + 2 + 2);
}

TEST_F(ConsoleTrapTest, OtherTrapDuringTheHandlerRunsInsideIt) {
  handler_log.presses_during_first = {kTrapQuitKey};
  device.PressTrap(kTrapInterruptKey);
  console.Locate(1, 1);
  EXPECT_EQ(handler_log.calls, 2);
  EXPECT_EQ(handler_log.deepest, 2);
}

TEST_F(ConsoleTrapTest, CtrlPageUpIsTrappedAndNeverReachesPollKey) {
  device.Type("\033[5;5~x");
  EXPECT_EQ(console.PollKey().First(), 'x');
  EXPECT_EQ(handler_log.calls, 1);
  EXPECT_EQ(device.Bells(), 2);
}

TEST_F(ConsoleTrapTest, CtrlPageUpWithMoreModifiersIsAnOrdinaryKey) {
  // The number after the semicolon is 1 plus Shift 1, Alt 2, Ctrl 4: 6 is Ctrl+Shift and 7 is
  // Ctrl+Alt. The last sequence is Page Up with no modifier.
  device.Type("\033[5;6~\033[5;7~\033[5~");
  for (int i = 0; i < 3; ++i) {
    const Key key = console.PollKey();
    ASSERT_EQ(key.length, 2);
    EXPECT_EQ(key.bytes[0], 0);
  }
  EXPECT_EQ(handler_log.calls, 0);
}

class ConsolePollTest : public ::testing::Test {
 protected:
  ScriptedDevice device;
  Console console{device};
};

TEST_F(ConsolePollTest, KeyWithoutCharacterIsZeroByteAndScanCode) {
  device.Type("\033[Ab");
  const Key arrow = console.PollKey();
  ASSERT_EQ(arrow.length, 2);
  EXPECT_EQ(arrow.bytes[0], 0x00);
  EXPECT_EQ(arrow.bytes[1], 0x48);
  EXPECT_EQ(console.PollKey().First(), 'b');
  EXPECT_TRUE(console.PollKey().Empty());
}

TEST_F(ConsolePollTest, LoneEscapeIsReportedOnceThePauseHasPassed) {
  device.Type("\033");
  // Escape may be the start of a longer sequence, so the first poll holds it back.
  EXPECT_TRUE(console.PollKey().Empty());
  EXPECT_TRUE(console.WaitForKey());
  const Key escape = console.PollKey();
  ASSERT_EQ(escape.length, 1);
  EXPECT_EQ(escape.First(), 0x1B);
}

TEST_F(ConsolePollTest, CarriageReturnAndLineFeedArrivingApartAreOneEnter) {
  // No handler is set in this fixture; the press stands between the two bytes to keep them from
  // arriving together.
  device.Type("\r").PressTrap(kTrapInterruptKey).Type("\n");
  Key key = console.PollKey();
  while (key.Empty()) {
    // Ends the test if the terminal is gone, where the loop would otherwise spin on empty keys.
    ASSERT_TRUE(console.WaitForKey());
    key = console.PollKey();
  }
  EXPECT_EQ(key.First(), 0x0D);
  EXPECT_TRUE(console.PollKey().Empty());
}

TEST_F(ConsolePollTest, WaitForKeyReportsTheTerminalGone) {
  device.Type("a");
  EXPECT_EQ(console.PollKey().First(), 'a');
  EXPECT_TRUE(console.PollKey().Empty());
  EXPECT_FALSE(console.WaitForKey());
  EXPECT_TRUE(console.Closed());
}

}  // namespace
