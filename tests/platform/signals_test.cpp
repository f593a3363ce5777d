// Signals of the terminal session on a pseudo-terminal: break keys become trap
// presses and never stop the program; hang-up and termination end it with the
// terminal given back.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/device.h"
#include "platform/program_life.h"
#include "tests/platform/session_pty.h"

namespace {

using platform::ConsoleDevice;
using namespace session_test;

constexpr std::uint32_t kSignalledTraps = (1u << platform::kTrapInterruptKey) |
                                          (1u << platform::kTrapQuitKey) | (1u << platform::kTrapSuspendKey);

// Ctrl+C, Ctrl+\ and Ctrl+Z as typed on the keyboard. The one typed before the
// traps are set is held until then; keys typed around the others are all read.
TEST(BreakSignalsTest, BreakKeysArriveAsTrapPressesAndStopNothing) {
  PtySession session({}, [](ChildChannel& channel) {
    ConsoleDevice& terminal = OpenConsoleOrLeave(channel);
    channel.Report("opened");
    channel.Await();
    platform::CatchBreakKeys();
    channel.Report("caught " + std::to_string(terminal.TakeTrapPresses()));
    const Gathered gathered = GatherInput(terminal, 6, kSignalledTraps, 5'000'000);
    channel.Report("traps " + std::to_string(gathered.traps) + " input " + gathered.input);
    platform::EndProgram(0);
  });
  ASSERT_EQ(session.NextReport(), "opened");
  session.Type("\x03");
  ASSERT_TRUE(session.WaitForPendingSignal(SIGINT)) << "Ctrl+C did not wait for the traps";
  session.Tell("go");
  EXPECT_EQ(session.NextReport(), "caught " + std::to_string(1u << platform::kTrapInterruptKey));
  session.Type("ab\x1c" "cd\x1a" "e\x03" "f");
  EXPECT_EQ(session.NextReport(), "traps " + std::to_string(kSignalledTraps) + " input abcdef");
  const std::optional<Ending> ending = session.WaitForEnd();
  ASSERT_TRUE(ending.has_value());
  EXPECT_TRUE(ending->exited);
  EXPECT_EQ(ending->status, 0);
  EXPECT_FALSE(ending->was_stopped);
}

enum class Doing { kWaiting, kPlayingTones };

struct EndCase {
  const char* name;
  int signal;
  Doing doing;
  bool by_signal;  // else exit status 4
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class EndSignalTest : public testing::TestWithParam<EndCase> {};

// The flow is told the terminal is gone and ends with status 4; a termination
// signal then ends the program by that signal, a hang-up with the status.
TEST_P(EndSignalTest, EndsWithTheTerminalGivenBack) {
  const EndCase end = GetParam();
  PtySession session({}, [end](ChildChannel& channel) {
    ConsoleDevice& terminal = OpenConsoleOrLeave(channel);
    platform::CatchBreakKeys();
    if (end.doing == Doing::kWaiting) {
      channel.Report("ready");
      const platform::WaitResult result = terminal.Wait(-1);
      channel.Report(std::string(WaitResultName(result)) + (terminal.Closed() ? " closed" : " open"));
    } else {
      constexpr std::int64_t kLongTone = 20'000'000;
      terminal.Tone(440, kLongTone);
      channel.Report("ready");
      const std::int64_t before = terminal.NowMicros();
      terminal.Tone(880, kLongTone);  // waits for the first one to end, unless we are ending
      terminal.Bell();
      const bool early = terminal.NowMicros() - before < kLongTone / 2;
      channel.Report(std::string(early ? "stopped early" : "played on") +
                     (terminal.Closed() ? " closed" : " open"));
    }
    platform::EndProgram(4);
  });
  ASSERT_EQ(session.NextReport(), "ready");
  session.Signal(end.signal);
  EXPECT_EQ(session.NextReport(30s), end.doing == Doing::kWaiting ? "closed closed" : "stopped early closed");
  const std::optional<Ending> ending = session.WaitForEnd();
  ASSERT_TRUE(ending.has_value());
  EXPECT_EQ(ending->exited, !end.by_signal);
  EXPECT_EQ(ending->status, end.by_signal ? end.signal : 4);
  EXPECT_TRUE(SameSettings(session.Settings(), session.InitialSettings()));
  EXPECT_TRUE(CursorShownAgain(session)) << "cursor left hidden";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndSignalTest,
    testing::Values(EndCase{"TerminateWhileWaiting", SIGTERM, Doing::kWaiting, true},
                    EndCase{"TerminateDuringATone", SIGTERM, Doing::kPlayingTones, true},
                    EndCase{"HangUpWhileWaiting", SIGHUP, Doing::kWaiting, false},
                    EndCase{"HangUpDuringATone", SIGHUP, Doing::kPlayingTones, false}),
    [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// The bell sounds after the tone still playing, not over it.
TEST(TerminalToneTest, BellWaitsForTheToneStillPlaying) {
  PtySession session({}, [](ChildChannel& channel) {
    ConsoleDevice& terminal = OpenConsoleOrLeave(channel);
    const std::int64_t before = terminal.NowMicros();
    terminal.Tone(440, 300'000);
    terminal.Bell();
    channel.Report(std::to_string(terminal.NowMicros() - before));
    platform::EndProgram(0);
  });
  const std::optional<std::string> elapsed = session.NextReport();
  ASSERT_TRUE(elapsed.has_value());
  EXPECT_GE(std::stoll(*elapsed), 300'000);
  EXPECT_TRUE(session.WaitForBytes("\a", 0));
  const std::optional<Ending> ending = session.WaitForEnd();
  ASSERT_TRUE(ending.has_value());
  EXPECT_EQ(ending->status, 0);
}

// Two bells asked for together are heard as two: the second comes once the first
// has sounded, and keys typed meanwhile are all read.
TEST(TerminalToneTest, ASecondBellWaitsUntilTheFirstIsHeard) {
  PtySession session({}, [](ChildChannel& channel) {
    ConsoleDevice& terminal = OpenConsoleOrLeave(channel);
    terminal.Bell();
    terminal.Bell();
    channel.Report("rang");
    const Gathered gathered = GatherInput(terminal, 3, 0, 5'000'000);
    channel.Report("input " + gathered.input);
    platform::EndProgram(0);
  });
  ASSERT_TRUE(session.WaitForBytes("\a", 0));
  const auto first = std::chrono::steady_clock::now();
  session.Type("abc");
  const std::size_t after_first = session.Output().find('\a') + 1;
  ASSERT_TRUE(session.WaitForBytes("\a", after_first)) << "the second bell never came";
  const auto gap = std::chrono::steady_clock::now() - first;
  EXPECT_EQ(session.NextReport(), "rang") << "the program went on without waiting";
  EXPECT_EQ(session.NextReport(), "input abc");
  // The bells are written 250 ms apart; this side may notice the first one late,
  // never the second one early.
  EXPECT_GE(gap, std::chrono::milliseconds(130));
  const std::optional<Ending> ending = session.WaitForEnd();
  ASSERT_TRUE(ending.has_value());
  EXPECT_EQ(ending->status, 0);
}

}  // namespace
