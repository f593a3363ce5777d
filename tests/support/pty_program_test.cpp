// The pseudo-terminal harness against real children: it answers the cursor
// question as a terminal does, no wait outlives a child that can say no more, a
// stopped child is continued and reported, and nothing written is lost at the end
// or after a hang-up.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tests/support/pty_program.h"

namespace {

using namespace std::chrono_literals;
using testing_support::PtyLaunch;
using testing_support::PtyProgram;

void Say(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

// The child asks where the cursor is and repeats the answer it read in raw mode.
void AskCursorAndRepeat() {
  termios raw{};
  tcgetattr(STDIN_FILENO, &raw);
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 5;  // half a second without an answer: none comes
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  Say(STDOUT_FILENO, "\033[6n");
  std::string answer;
  char byte = 0;
  while (read(STDIN_FILENO, &byte, 1) == 1 && byte != 'R') answer += byte;
  Say(STDOUT_FILENO, "answer:" + (answer.empty() ? std::string("none") : answer.substr(1) + "R") + ".");
  _exit(0);
}

TEST(PtyHarness, AnswersTheCursorQuestionOrStaysSilentWhenTold) {
  struct Case {
    const char* name;
    std::optional<std::string> reply;
    const char* repeated;
  };
  const Case cases[] = {
      {"a terminal that answers", "\033[1;1R", "answer:[1;1R."},
      {"another position", "\033[12;40R", "answer:[12;40R."},
      {"a terminal that never answers", std::nullopt, "answer:none."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyLaunch launch;
    launch.cursor_reply = c.reply;
    launch.child = AskCursorAndRepeat;
    PtyProgram program(launch);
    EXPECT_TRUE(program.WaitForBytes(c.repeated, 0, 30s)) << program.Output();
    const auto ending = program.WaitForEnd(30s);
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->ShellStatus(), 0);
  }
}

// A child that writes its last words and ends: every wait for something else
// returns at once with false, long before its deadline, and the words are there.
TEST(PtyHarness, WaitsEndWithTheChildAndKeepItsLastOutput) {
  PtyLaunch launch;
  launch.child = [] {
    Say(STDOUT_FILENO, std::string(100'000, 'x') + "last words");
    Say(STDERR_FILENO, "on standard error");
    _exit(7);
  };
  PtyProgram program(launch);
  const auto before = testing_support::Clock::now();
  EXPECT_FALSE(program.WaitForText("never written", 120s));
  EXPECT_FALSE(program.WaitForBytes("never written", 0, 120s));
  EXPECT_FALSE(program.WaitFor([](const std::string& output) { return output.empty(); }, 120s));
  EXPECT_LT(testing_support::Clock::now() - before, 60s) << "a wait outlived the child";
  const auto ending = program.WaitForEnd(30s);
  ASSERT_TRUE(ending);
  EXPECT_TRUE(ending->exited);
  EXPECT_EQ(ending->status, 7);
  EXPECT_EQ(program.Output().size(), 100'000u + 10u);
  EXPECT_EQ(program.Output().substr(100'000), "last words");
  EXPECT_EQ(program.Errors(), "on standard error");
}

// A child that draws a mark for each key it reads, as the lock does, and owes a
// bell for each, sounded 100 ms apart long after the keys were taken.
TEST(PtyHarness, WaitsForWhatTheKeysDrawNotForTheBellsTheyOwe) {
  constexpr int kKeys = 20;
  PtyLaunch launch;
  launch.keep_terminal_open = true;
  launch.child = [] {
    termios raw{};
    tcgetattr(STDIN_FILENO, &raw);
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    Say(STDOUT_FILENO, "ready");
    for (int read_keys = 0; read_keys < kKeys;) {
      char key = 0;
      if (read(STDIN_FILENO, &key, 1) == 1) {
        ++read_keys;
        Say(STDOUT_FILENO, "x");
      }
    }
    for (int bell = 0; bell < kKeys; ++bell) {
      Say(STDOUT_FILENO, "\a");
      usleep(100'000);
    }
    _exit(0);
  };
  PtyProgram program(launch);
  ASSERT_TRUE(program.WaitForText("ready"));
  program.Type(std::string(kKeys, 'k'));
  ASSERT_TRUE(program.WaitForDrawn(300ms, 30s));
  EXPECT_EQ(program.InputPending(), 0);
  EXPECT_EQ(program.Output().substr(0, 5 + kKeys), "ready" + std::string(kKeys, 'x'));
  EXPECT_FALSE(program.WaitForEnd(0ms)) << "the wait took the bells' two seconds too";
  const auto ending = program.WaitForEnd(30s);
  ASSERT_TRUE(ending);
  EXPECT_EQ(program.Output(), "ready" + std::string(kKeys, 'x') + std::string(kKeys, '\a'));
}

TEST(PtyHarness, ContinuesAStoppedChildAndSaysSo) {
  PtyLaunch launch;
  launch.child = [] {
    raise(SIGSTOP);
    Say(STDOUT_FILENO, "continued");
    _exit(0);
  };
  PtyProgram program(launch);
  ASSERT_TRUE(program.WaitForBytes("continued", 0, 30s));
  const auto ending = program.WaitForEnd(30s);
  ASSERT_TRUE(ending);
  EXPECT_TRUE(ending->was_stopped);
  EXPECT_EQ(ending->ShellStatus(), 0);
}

// Hanging up is the modem dropping the line: the child's reads end, and what it
// says on standard error afterwards is still kept.
TEST(PtyHarness, HangUpEndsTheChildsInputAndKeepsItsErrors) {
  PtyLaunch launch;
  launch.child = [] {
    signal(SIGHUP, SIG_IGN);
    Say(STDOUT_FILENO, "ready");
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) == 1) {
    }
    Say(STDERR_FILENO, "line gone");
    _exit(4);
  };
  PtyProgram program(launch);
  ASSERT_TRUE(program.WaitForBytes("ready", 0, 30s));
  program.Type("some keys");
  program.HangUp();
  const auto ending = program.WaitForEnd(30s);
  ASSERT_TRUE(ending) << "the child never saw the hang-up";
  EXPECT_EQ(ending->ShellStatus(), 4);
  EXPECT_EQ(program.Errors(), "line gone");
}

// A program, not a piece of the test: arguments, environment changes and the
// directory reach it, and the terminal has the size asked for.
TEST(PtyHarness, StartsAProgramWithItsArgumentsEnvironmentAndSize) {
  PtyLaunch launch;
  launch.command = {"/bin/sh", "-c", "echo \"$0|$TERM|${LANG-unset}|$(pwd)|$(stty size)\"", "first"};
  launch.environment = {"TERM=vt100", "LANG"};
  launch.directory = "/tmp";
  launch.rows = 30;
  launch.columns = 100;
  PtyProgram program(launch);
  const auto ending = program.WaitForEnd(30s);
  ASSERT_TRUE(ending) << program.Transcript();
  EXPECT_EQ(ending->ShellStatus(), 0) << program.Transcript();
  EXPECT_NE(program.Output().find("first|vt100|unset|/tmp|30 100"), std::string::npos) << program.Output();
}

}  // namespace
