// The lock on a real terminal: break keys only ring, and a termination request
// gives the terminal back as it was.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

constexpr std::string_view kPassword = "Secret7";
constexpr int kFieldRow = 16;
constexpr int kFieldColumn = 33;

class EndToEndLock : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(copy_.SetPassword(kPassword)); }

  // Waits for the lock picture, written whole.
  static void WaitForLock(TmuxSession& session) {
    ASSERT_EQ(session.Error(), "");
    ASSERT_TRUE(WaitForText(session, 11, 34, "Version 1.00")) << session.LastCapture().Describe();
    ASSERT_TRUE(WaitForQuietLog(session));
  }

  ProgramCopy copy_;
};

struct BreakKey {
  const char* name;
  const char* tmux_key;
};

// The terminal's interrupt, quit and suspend keys, and the key the console traps itself.
constexpr BreakKey kBreakKeys[] = {
    {"interrupt", "C-c"},
    {"quit", "C-\\"},
    {"suspend", "C-z"},
    {"Ctrl+Page Up", "C-PPage"},
};

TEST_F(EndToEndLock, BreakKeysRingTwiceAddNothingAndNeverStopTheEntry) {
  TmuxSession session(copy_.Run());
  WaitForLock(session);
  std::size_t bells = session.CountInLog('\a');
  EXPECT_EQ(bells, 1u) << "the lock beeps once as it paints";

  // One character of the password before each key and one after it: had a key
  // added to the entry, or stopped the program, the password would not unlock.
  int typed = 0;
  ASSERT_TRUE(TypeIntoField(session, kPassword.substr(typed, 1), kFieldRow, kFieldColumn, typed));
  ++typed;
  for (const BreakKey& key : kBreakKeys) {
    SCOPED_TRACE(key.name);
    ASSERT_TRUE(session.SendKey(key.tmux_key)) << session.Error();
    ASSERT_TRUE(TypeIntoField(session, kPassword.substr(typed, 1), kFieldRow, kFieldColumn, typed))
        << "no echo after the key: " << session.LastCapture().Describe();
    ++typed;
    ASSERT_TRUE(WaitForQuietLog(session));
    bells += 2;
    EXPECT_EQ(session.CountInLog('\a'), bells);
    EXPECT_EQ(BlocksInField(session.Capture(), kFieldRow, kFieldColumn), typed);
    const testing_support::PaneStatus status = session.Status();
    EXPECT_FALSE(status.dead);
    EXPECT_FALSE(status.stopped);
  }
  ASSERT_TRUE(TypeIntoField(session, kPassword.substr(typed), kFieldRow, kFieldColumn, typed));
  ASSERT_TRUE(session.SendKey("Enter"));
  ASSERT_TRUE(session.WaitForEnd()) << session.Capture().Describe();
  EXPECT_EQ(session.Status().exit_status, 0);
}

TEST_F(EndToEndLock, TerminationRequestRestoresTheTerminal) {
  const std::string before = copy_.Bytes();
  SessionOptions options = copy_.Run();
  // The terminal's settings before and after, taken by the shell around the program.
  options.command = {"sh", "-c",
                     "stty -g > modes.before; \"$0\"; status=$?; stty -g > modes.after; exit $status",
                     copy_.Path()};
  TmuxSession session(options);
  WaitForLock(session);
  const pid_t program = FirstChildOf(session.Status().pid);
  ASSERT_NE(program, 0);
  ASSERT_EQ(kill(program, SIGTERM), 0);
  ASSERT_TRUE(session.WaitForEnd()) << session.Capture().Describe();
  EXPECT_EQ(session.Status().exit_status, 128 + SIGTERM);

  const std::string modes_before = ReadWholeFile(copy_.Directory() + "/modes.before");
  EXPECT_FALSE(modes_before.empty());
  EXPECT_EQ(ReadWholeFile(copy_.Directory() + "/modes.after"), modes_before);
  ASSERT_TRUE(WaitForQuietLog(session));
  std::string why;
  EXPECT_TRUE(TerminalGivenBack(session.ByteLog(), why)) << why;
  EXPECT_EQ(copy_.Bytes(), before);
}

}  // namespace
}  // namespace e2e
