// The terminal session on a pseudo-terminal: the modes it takes and gives back,
// where it finds the cursor, what it throws away, how it waits and how it sees the
// terminal go.
#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/program_life.h"
#include "tests/platform/session_pty.h"

namespace {

using platform::ConsoleDevice;
using namespace session_test;

// Looked for in the output as a sign that a session took over the screen.
constexpr std::string_view kHideCursor = "\033[?25l";

// User and system time of the whole calling process, in microseconds: 1 s of user time and 0.25 s
// of system time give 1,250,000. Only differences between two calls are used.
std::int64_t CpuMicros() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000LL + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

// The ASSERT returns from this helper only, so a calling test carries on after a child that did
// not end.
void ExpectExit(PtySession& session, int status) {
  const std::optional<Ending> ending = session.WaitForEnd();
  ASSERT_TRUE(ending.has_value()) << "the child did not end";
  EXPECT_TRUE(ending->exited) << "ended by signal " << ending->status;
  EXPECT_EQ(ending->status, status);
  EXPECT_FALSE(ending->was_stopped);
}

TEST(TerminalSessionTest, TakesRawModeAndGivesTheSettingsBack) {
  PtySession session({}, [](ChildChannel& channel) {
    OpenConsoleOrLeave(channel);
    channel.Report("opened");
    // Holds the session open while the test inspects the terminal from its side. The text of the
    // line is not looked at; its arrival lets the child end.
    channel.Await();
    platform::EndProgram(0);
  });
  ASSERT_EQ(session.NextReport(), "opened");

  const termios raw = session.Settings();
  struct Flag {
    const char* name;
    // A pointer to member lets one table cover both the local and the input flags.
    tcflag_t termios::*field;
    tcflag_t bit;
    bool set;
  };
  // LikeAFreshTerminal starts with NOFLSH clear and with ECHO, ICANON, IEXTEN, IXON, IXOFF and
  // ICRNL set, so these rows show a real change. ISIG is set from the start and must stay set,
  // which keeps the signal keys working.
  const Flag kFlags[] = {
      {"ECHO", &termios::c_lflag, ECHO, false},    {"ICANON", &termios::c_lflag, ICANON, false},
      {"IEXTEN", &termios::c_lflag, IEXTEN, false}, {"ISIG", &termios::c_lflag, ISIG, true},
      {"NOFLSH", &termios::c_lflag, NOFLSH, true},  {"IXON", &termios::c_iflag, IXON, false},
      {"IXOFF", &termios::c_iflag, IXOFF, false},   {"ICRNL", &termios::c_iflag, ICRNL, false},
      {"INLCR", &termios::c_iflag, INLCR, false},
  };
  for (const Flag& flag : kFlags) {
    EXPECT_EQ((raw.*flag.field & flag.bit) != 0, flag.set) << flag.name;
  }
  // With both at zero a read returns at once, even with nothing typed, so the session can poll for
  // keys without setting O_NONBLOCK.
  EXPECT_EQ(raw.c_cc[VMIN], 0);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  // The open terminal is shared with the shell that started us.
  EXPECT_EQ(session.InputStatusFlags() & O_NONBLOCK, 0);

  // Keys typed ahead of the end must not reach the shell: they may be a password.
  session.Type("typed ahead");
  // Allows about a second for the typed bytes to reach the input queue. Telling the child to end
  // any sooner could let it finish first, and the empty queue checked below would prove nothing.
  for (int i = 0; i < 1000 && session.InputPending() == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_GT(session.InputPending(), 0);
  session.Tell("end");
  ExpectExit(session, 0);
  EXPECT_TRUE(SameSettings(session.Settings(), session.InitialSettings()));
  EXPECT_EQ(session.InputPending(), 0);
  EXPECT_TRUE(CursorShownAgain(session)) << "cursor left hidden";
}

// One answer to the cursor position request and the position expected from it, counted from 1. No
// reply stands for a terminal that stays silent.
struct CursorCase {
  const char* name;
  std::optional<std::string> reply;
  int row;
  int column;
};

// Found by googletest through the argument's namespace; failures then show the case name instead
// of raw escape bytes.
void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.name; }

class CursorAtStartTest : public testing::TestWithParam<CursorCase> {};

// Keys typed before the lock are dropped together with the answer; only keys
// typed afterwards are read.
TEST_P(CursorAtStartTest, FindsTheCursorAndDropsWhatWasTypedBefore) {
  PtyOptions options;
  options.typed_before_start = "typed at boot";
  options.cursor_reply = GetParam().reply;
  PtySession session(options, [](ChildChannel& channel) {
    ConsoleDevice& terminal = OpenConsoleOrLeave(channel);
    int row = 0;
    int column = 0;
    terminal.CursorAtStart(row, column);
    // This report also tells the test that the cursor search is over, so "k" is typed only after
    // the old input has been dropped.
    channel.Report(std::to_string(row) + "," + std::to_string(column));
    // Any leftover boot keys or bytes after the answer would satisfy the one-byte wait and show up
    // in the report in place of "k". The 5 s limit is shorter than NextReport's 10 s, so a missing
    // key still produces a report.
    const Gathered gathered = GatherInput(terminal, 1, 0, 5'000'000);
    channel.Report("input " + gathered.input);
    platform::EndProgram(0);
  });
  EXPECT_EQ(session.NextReport(), std::to_string(GetParam().row) + "," + std::to_string(GetParam().column));
  session.Type("k");
  EXPECT_EQ(session.NextReport(), "input k");
  ExpectExit(session, 0);
}

// The silent and malformed replies both fall back to 1,1. The other cases put bytes before or
// after a good answer, which must neither hide it nor be read as keys.
INSTANTIATE_TEST_SUITE_P(
    Replies, CursorAtStartTest,
    testing::Values(CursorCase{"Answered", "\033[7;12R", 7, 12}, CursorCase{"Silent", std::nullopt, 1, 1},
                    CursorCase{"KeysRightAfterTheAnswer", "\033[7;12Rjunk", 7, 12},
                    CursorCase{"AfterOtherBytes", "x\033[O\033[25;80R", 25, 80},
                    CursorCase{"Malformed", "\033[;5R", 1, 1}),
    [](const testing::TestParamInfo<CursorCase>& info) { return info.param.name; });

TEST(TerminalSessionTest, WithoutATerminalSaysSoAndChangesNothing) {
  PtyOptions options;
  options.input_is_terminal = false;
  PtySession session(options, [](ChildChannel&) {
    if (platform::OpenConsole() == nullptr) {
      platform::ReportOutsideConsole("no terminal here");
      platform::EndProgram(4);
    }
    // Reached only if a console opened after all; status 0 then fails the check for 4.
    platform::EndProgram(0);
  });
  ExpectExit(session, 4);
  // Compared whole, so any further text among the errors fails the test as well.
  EXPECT_EQ(session.Errors(), "no terminal here\n");
  EXPECT_EQ(session.Output().find(kHideCursor), std::string::npos);
  EXPECT_TRUE(SameSettings(session.Settings(), session.InitialSettings()));
}

// Waiting uses no processor time: neither for a key nor for a timeout.
TEST(TerminalSessionTest, WaitingSleeps) {
  PtySession session({}, [](ChildChannel& channel) {
    ConsoleDevice& terminal = OpenConsoleOrLeave(channel);
    channel.Report("waiting");
    // A timeout of -1 waits without limit, so only the key typed by the test ends this wait
    // normally.
    const platform::WaitResult result = terminal.Wait(-1);
    std::uint8_t key = 0;
    const std::size_t got = terminal.ReadInput(&key, 1);
    channel.Report(std::string(WaitResultName(result)) + " " + std::string(reinterpret_cast<char*>(&key), got));
    // The timed wait is measured inside the child, around the call itself, whereas the wait for a
    // key is measured by the test from outside.
    const std::int64_t cpu_before = CpuMicros();
    const std::int64_t wall_before = terminal.NowMicros();
    const platform::WaitResult timed = terminal.Wait(1'000'000);
    channel.Report(std::string(WaitResultName(timed)) + " " + std::to_string(CpuMicros() - cpu_before) + " " +
                   std::to_string(terminal.NowMicros() - wall_before));
    platform::EndProgram(0);
  });
  ASSERT_EQ(session.NextReport(), "waiting");
  // Gives the child time to get from its report into Wait, so that the work of starting is not
  // counted.
  std::this_thread::sleep_for(100ms);
  const double cpu_before = session.CpuSeconds();
  std::this_thread::sleep_for(1s);
  // CpuSeconds gives seconds, hence the factor: 0.02 s used during the one-second sleep counts as
  // 20 ms and passes, while a busy loop would use most of that second.
  EXPECT_LT((session.CpuSeconds() - cpu_before) * 1000, 50) << "ms of processor time while waiting for a key";
  session.Type("k");
  EXPECT_EQ(session.NextReport(), "input k");

  const std::optional<std::string> timed = session.NextReport();
  ASSERT_TRUE(timed.has_value());
  std::string result;
  long long cpu_us = 0;
  long long wall_us = 0;
  // Splits a line such as "timeout 150 1000200" into the result, the processor time and the
  // elapsed time, both in microseconds.
  std::istringstream(*timed) >> result >> cpu_us >> wall_us;
  EXPECT_EQ(result, "timeout");
  EXPECT_LT(cpu_us, 50'000) << "us of processor time while waiting for a timeout";
  // Only a lower bound is checked, because a busy machine may wake the child late.
  EXPECT_GE(wall_us, 1'000'000) << "the wait ended early";
  ExpectExit(session, 0);
}

TEST(TerminalSessionTest, SeesTheTerminalHangUp) {
  PtySession session({}, [](ChildChannel& channel) {
    ConsoleDevice& terminal = OpenConsoleOrLeave(channel);
    channel.Report("waiting");
    const platform::WaitResult result = terminal.Wait(-1);
    std::uint8_t bytes[16];
    // Reading before asking Closed checks that the hang-up is still known after a read on the dead
    // terminal.
    terminal.ReadInput(bytes, sizeof bytes);
    channel.Report(std::string(WaitResultName(result)) + (terminal.Closed() ? " closed" : " open"));
    platform::EndProgram(4);
  });
  ASSERT_EQ(session.NextReport(), "waiting");
  session.HangUp();
  // The report travels through a pipe separate from the terminal, so it still arrives after the
  // hang-up.
  EXPECT_EQ(session.NextReport(), "closed closed");
  ExpectExit(session, 4);
}

struct SizeCase {
  int rows;
  int columns;
  bool fits;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.columns << "x" << c.rows; }

class ScreenSizeTest : public testing::TestWithParam<SizeCase> {};

// The cases one column or one row short of 80x25 show that each dimension is checked by itself,
// and the 0x0 case that an unknown size counts as large enough.
TEST_P(ScreenSizeTest, FitsTheTextScreenOnlyWhenLargeEnough) {
  PtyOptions options;
  options.rows = GetParam().rows;
  options.columns = GetParam().columns;
  PtySession session(options, [](ChildChannel& channel) {
    ConsoleDevice& terminal = OpenConsoleOrLeave(channel);
    channel.Report(terminal.FitsScreen() ? "fits" : "too small");
    platform::EndProgram(0);
  });
  EXPECT_EQ(session.NextReport(), GetParam().fits ? "fits" : "too small");
  ExpectExit(session, 0);
}

// 0x0 is a serial line that does not know its size.
INSTANTIATE_TEST_SUITE_P(Sizes, ScreenSizeTest,
                         testing::Values(SizeCase{25, 80, true}, SizeCase{25, 79, false}, SizeCase{24, 80, false},
                                         SizeCase{50, 132, true}, SizeCase{0, 0, true}));

// After a resize the terminal's contents are unknown: the screen is drawn again
// while we wait, and the new size is seen.
TEST(TerminalSessionTest, DrawsTheScreenAgainAfterAResize) {
  PtyOptions options;
  // One column short of fitting, so the later resize to 80 changes the answer of FitsScreen from
  // no to yes.
  options.columns = 79;
  PtySession session(options, [](ChildChannel& channel) {
    ConsoleDevice& terminal = OpenConsoleOrLeave(channel);
    static platform::Frame frame;
    const std::string_view text = "HELLO";
    for (std::size_t i = 0; i < text.size(); ++i) {
      frame.cells[1][2 + i] = {static_cast<std::uint8_t>(text[i]), 0x07, true};
    }
    terminal.Present(frame);
    channel.Report(terminal.FitsScreen() ? "fits" : "too small");
    // Present is called just once, so a second "HELLO" can only be drawn while this call waits.
    // The child stays here until the test types a key.
    const Gathered gathered = GatherInput(terminal, 1, 0, 10'000'000);
    channel.Report(gathered.input + (terminal.FitsScreen() ? " fits" : " too small"));
    platform::EndProgram(0);
  });
  ASSERT_EQ(session.NextReport(), "too small");
  ASSERT_TRUE(session.WaitForBytes("HELLO", 0));
  // Taken once the first drawing has been seen, so the search below starts after it and cannot
  // match the old "HELLO".
  const std::size_t mark = session.OutputSize();
  session.Resize(25, 80);
  EXPECT_TRUE(session.WaitForBytes("HELLO", mark)) << "not drawn again after the resize";
  // Typed only after the wait for the new drawing; an earlier key could end the child's wait
  // before it had drawn again.
  session.Type("q");
  EXPECT_EQ(session.NextReport(), "q fits");
  ExpectExit(session, 0);
}

}  // namespace
