// Four wrong entries halt the lock for good: no key ends it, only the terminal going
// away does, and then nothing of it is left running.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

constexpr int kFieldRow = 16;
constexpr int kFieldColumn = 33;

// Wrong in every way the check must not accept: a prefix, an empty entry, one
// character more, and the right letters in the wrong order.
constexpr std::string_view kWrongEntries[] = {"Secret", "", "Secret77", "Sercet7"};

const char* const kBreakKeys[] = {"C-c", "C-\\", "C-z", "C-PPage"};

bool FieldEmpty(const PaneCapture& capture) {
  return capture.Text(kFieldRow, kFieldColumn, 15) == std::string(15, '\xB0') &&
         capture.Text(11, 34, 12) == "Version 1.00";
}

TEST(EndToEndHalt, FourthWrongEntryHaltsUntilTheTerminalGoes) {
  ProgramCopy copy;
  ASSERT_TRUE(copy.SetPassword("Secret7"));
  TmuxSession session(copy.Run());
  ASSERT_EQ(session.Error(), "");
  ASSERT_TRUE(session.WaitFor(FieldEmpty)) << session.LastCapture().Describe();

  std::size_t bells = 1;  // painting the lock
  for (std::size_t attempt = 0; attempt < std::size(kWrongEntries); ++attempt) {
    SCOPED_TRACE("wrong entry " + std::to_string(attempt + 1));
    ASSERT_TRUE(TypeEntry(session, kWrongEntries[attempt], kFieldRow, kFieldColumn));
    // A wrong entry beeps, and so does painting the lock again; the halt does not.
    const bool last = attempt + 1 == std::size(kWrongEntries);
    bells += last ? 1 : 2;
    if (last) {
      ASSERT_TRUE(WaitForText(session, 2, 1, "Reboot System.")) << session.LastCapture().Describe();
    } else {
      ASSERT_TRUE(session.WaitForLog([&](std::string_view log) { return Occurrences(log, "\a") >= bells; }));
      ASSERT_TRUE(session.WaitFor(FieldEmpty)) << session.LastCapture().Describe();
    }
    ASSERT_TRUE(WaitForQuietLog(session));
    EXPECT_EQ(session.CountInLog('\a'), bells);
  }
  const PaneCapture halted = session.Capture();
  EXPECT_EQ(Differences(halted, kHaltScreen, true), "") << halted.Describe();
  EXPECT_FALSE(halted.cursor_visible);

  // Watch it for 8 seconds, more than one sweep of the siren, pressing every break
  // key: each rings twice once the tone playing ends, and the halt goes on.
  const pid_t program = session.Status().pid;
  const auto watch_until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  for (const char* key : kBreakKeys) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(session.SendKey(key));
    bells += 2;
    EXPECT_TRUE(session.WaitForLog([&](std::string_view log) { return Occurrences(log, "\a") >= bells; }))
        << "bells: " << session.CountInLog('\a') << " of " << bells;
    bells = session.CountInLog('\a');  // so that one silent key does not fail the ones after it
  }
  while (std::chrono::steady_clock::now() < watch_until) {
    const testing_support::PaneStatus status = session.Status();
    ASSERT_FALSE(status.dead) << "ended with " << status.exit_status;
    ASSERT_FALSE(status.stopped);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(WaitForQuietLog(session));
  EXPECT_EQ(session.CountInLog('\a'), bells);
  const PaneCapture later = session.Capture();
  EXPECT_EQ(Differences(later, kHaltScreen, true), "") << later.Describe();

  session.KillServer();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ProcessState(program) != 0 && ProcessState(program) != 'Z' &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const char state = ProcessState(program);
  EXPECT_TRUE(state == 0 || state == 'Z') << "still running, state " << state;
}

}  // namespace
}  // namespace e2e
