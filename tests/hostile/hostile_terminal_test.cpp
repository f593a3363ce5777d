// The real program on a pseudo-terminal that misbehaves: hung up in the middle of an
// entry, no terminal at all, a flood of break keys, a termination signal, a resize,
// a burst of random bytes. It never unlocks by accident, never changes its record,
// never spins, and gives the terminal back.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <thread>

#include "tests/faults/save_judgement.h"
#include "tests/faults/sessions.h"
#include "platform/linux/bell_queue.h"
#include "tests/support/pty_program.h"

namespace hostile {
namespace {

using namespace std::chrono_literals;
using faults::CopyOptions;
using faults::FileState;
using faults::ProgramCopy;
using testing_support::InputKind;
using testing_support::OutputKind;
using testing_support::PtyProgram;
using Launch = testing_support::PtyLaunch;

constexpr std::string_view kPassword = "Hostile-7";
constexpr std::string_view kBlock = "\xE2\x96\x88";  // a full block as UTF-8

// A program with its password set, shared by the tests that only read it.
class HostileTerminal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    locked_ = new ProgramCopy();
    const faults::SessionResult setup = faults::SetFirstPassword(locked_->Path(), kPassword);
    ASSERT_TRUE(setup.ending && setup.ending->ShellStatus() == 0) << setup.problem << setup.transcript;
  }
  static void TearDownTestSuite() { delete locked_; }

  static Launch LaunchOf(const ProgramCopy& copy, std::vector<std::string> arguments = {}) {
    Launch launch;
    launch.command = {copy.Path()};
    launch.command.insert(launch.command.end(), arguments.begin(), arguments.end());
    return launch;
  }

  static std::size_t Count(std::string_view text, char c, std::size_t from = 0) {
    return static_cast<std::size_t>(std::count(text.begin() + static_cast<long>(std::min(from, text.size())),
                                               text.end(), c));
  }

  static ProgramCopy* locked_;
};

ProgramCopy* HostileTerminal::locked_ = nullptr;

TEST_F(HostileTerminal, HangUpInTheMiddleOfAnEntryEndsWithFourAndKeepsTheRecord) {
  struct Case {
    const char* name;
    bool password_set;
    std::vector<std::string> arguments;
    std::string_view prompt;
    std::string typed;  // before the hang-up
  };
  const Case cases[] = {
      {"lock", true, {}, faults::kLockVersionLine, "Hos"},
      {"first setup, second entry", false, {}, faults::kFirstSetupPrompt, "abc\rab"},
      {"password change, new entry", true, {"/RESET"}, faults::kChangePrompt, std::string(kPassword) + "\rne"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramCopy copy(CopyOptions::Holding(c.password_set ? locked_->State().bytes : std::string_view{}));
    const FileState before = copy.State();
    PtyProgram program(LaunchOf(copy, c.arguments));
    ASSERT_TRUE(program.WaitForText(c.prompt)) << program.Transcript();
    program.Type(c.typed);
    ASSERT_TRUE(program.WaitForBytes(kBlock)) << program.Transcript();
    program.WaitForQuiet(300ms);
    program.HangUp();
    // A program that spun after the hang-up would never end.
    const auto ending = program.WaitForEnd(30s);
    ASSERT_TRUE(ending) << "still running 30 s after the hang-up";
    EXPECT_EQ(ending->ShellStatus(), 4) << ending->Describe();
    EXPECT_EQ(copy.State().bytes, before.bytes);
    EXPECT_TRUE(copy.Strays().empty());
    std::printf("[ figures  ] hang-up in %s: ended with %s after %.3f s of CPU in all\n", c.name,
                ending->Describe().c_str(), ending->cpu_seconds);
  }
}

TEST_F(HostileTerminal, WaitingForAKeyDoesNotSpin) {
  // A lock may wait all night: it must sleep, not poll.
  for (const bool password_set : {true, false}) {
    SCOPED_TRACE(password_set ? "lock" : "first setup");
    ProgramCopy copy(CopyOptions::Holding(password_set ? locked_->State().bytes : std::string_view{}));
    PtyProgram program(LaunchOf(copy));
    ASSERT_TRUE(program.WaitForText(password_set ? faults::kLockVersionLine : faults::kFirstSetupPrompt))
        << program.Transcript();
    program.WaitForQuiet(300ms);
    const double before = program.CpuSeconds();
    std::this_thread::sleep_for(2s);
    const double used = program.CpuSeconds() - before;
    EXPECT_LT(used, 0.5) << "busy while waiting for a key";
    std::printf("[ figures  ] %s idle for 2 s: %.2f s of CPU\n", password_set ? "lock" : "first setup", used);
  }
}

TEST_F(HostileTerminal, NoTerminalOrInputAtItsEndEndsWithFourAndChangesNothing) {
  struct Case {
    const char* name;
    InputKind input;
    OutputKind output;
  };
  const Case cases[] = {
      {"standard input closed", InputKind::kClosed, OutputKind::kTerminal},
      {"standard input at end of file", InputKind::kNull, OutputKind::kTerminal},
      {"standard input an empty pipe", InputKind::kPipeAtEnd, OutputKind::kTerminal},
      {"standard output not a terminal", InputKind::kTerminal, OutputKind::kNull},
  };
  for (const bool password_set : {false, true}) {
    for (const Case& c : cases) {
      for (const char* option : {"", "/RESET"}) {
        SCOPED_TRACE(std::string(c.name) + (password_set ? ", password set" : ", factory record") + " " + option);
        ProgramCopy copy(CopyOptions::Holding(password_set ? locked_->State().bytes : std::string_view{}));
        const FileState before = copy.State();
        Launch launch = LaunchOf(copy);
        if (*option != '\0') launch.command.push_back(option);
        launch.input = c.input;
        launch.output = c.output;
        PtyProgram program(launch);
        const auto ending = program.WaitForEnd(30s);
        ASSERT_TRUE(ending) << "still running after 30 s: " << program.Transcript();
        EXPECT_EQ(ending->ShellStatus(), 4) << ending->Describe();
        EXPECT_FALSE(program.Errors().empty()) << "nothing said on standard error";
        EXPECT_EQ(copy.State().bytes, before.bytes);
        EXPECT_TRUE(copy.Strays().empty());
      }
    }
  }
}

TEST_F(HostileTerminal, BreakKeysRingTwiceEachAndDoNothingElse) {
  PtyProgram program(LaunchOf(*locked_));
  ASSERT_TRUE(program.WaitForText(faults::kLockVersionLine)) << program.Transcript();
  program.WaitForQuiet(300ms);
  const std::string keys = "\x03\x1c\x1a";  // Ctrl+C, Ctrl+\, Ctrl+Z
  // One at a time: two bells for each, and not one byte besides.
  std::size_t mark = program.OutputSize();
  for (int press = 0; press < 30; ++press) {
    program.Type(keys.substr(press % 3, 1));
    std::string bells(2 * static_cast<std::size_t>(press + 1), '\a');
    ASSERT_TRUE(program.WaitForBytes(bells, mark, 10s)) << "press " << press << ": " << program.Transcript();
  }
  program.WaitForQuiet(300ms);
  EXPECT_EQ(program.Output().substr(mark), std::string(60, '\a'));
  // A flood in one write: presses that come while one is served may merge, but
  // every one served rings twice, and the entry takes none of them.
  mark = program.OutputSize();
  std::string flood;
  for (int press = 0; press < 300; ++press) flood += keys[static_cast<std::size_t>(press) % 3];
  program.Type(flood);
  program.WaitForQuiet(500ms);
  program.Type("x");
  ASSERT_TRUE(program.WaitForBytes(kBlock, mark)) << program.Transcript();
  const std::string after = program.Output().substr(mark);
  const std::size_t bells = Count(after.substr(0, after.find(kBlock)), '\a');
  EXPECT_EQ(bells % 2, 0u);
  EXPECT_GE(bells, 2u);
  EXPECT_LE(bells, 600u);
  program.Type(std::string("\x7f") + std::string(kPassword) + "\r");
  const auto ending = program.WaitForEnd(60s);
  ASSERT_TRUE(ending) << program.Transcript();
  EXPECT_EQ(ending->ShellStatus(), 0) << ending->Describe() << program.Transcript();
  std::printf("[ figures  ] break keys: 30 single presses, 60 bells; a flood of 300 rang %zu bells\n", bells);
}

// Consoles merge bells sent together: the second of a press's two comes once the
// first has sounded, and keys typed meanwhile all reach the entry.
TEST_F(HostileTerminal, TheTwoBellsOfABreakKeyAreHeardApart) {
  PtyProgram program(LaunchOf(*locked_));
  ASSERT_TRUE(program.WaitForText(faults::kLockVersionLine)) << program.Transcript();
  program.WaitForQuiet(300ms);
  const std::size_t mark = program.OutputSize();
  program.Type("\x03");
  ASSERT_TRUE(program.WaitForBytes("\a", mark, 10s)) << program.Transcript();
  const auto first = std::chrono::steady_clock::now();
  program.Type("ab");
  const std::size_t after_first = program.Output().find('\a', mark) + 1;
  ASSERT_TRUE(program.WaitForBytes("\a", after_first, 10s)) << program.Transcript();
  const auto gap = std::chrono::steady_clock::now() - first;
  // Written 250 ms apart. Seeing the first late shortens the gap measured here;
  // the slack allows for that. The second is never seen early.
  EXPECT_GE(gap, 130ms);
  EXPECT_TRUE(program.WaitForBytes(std::string(kBlock), after_first, 10s));
  program.WaitForQuiet(300ms);
  EXPECT_EQ(Count(program.Output(), '\a', mark), 2u);
  const std::string after = program.Output().substr(mark);
  std::size_t shown = 0;
  for (std::size_t at = after.find(kBlock); at != std::string::npos; at = after.find(kBlock, at + 1)) ++shown;
  EXPECT_EQ(shown, 2u) << "a key typed while the bell waited was lost";
  program.Type(std::string("\x7f\x7f") + std::string(kPassword) + "\r");
  const auto ending = program.WaitForEnd(60s);
  ASSERT_TRUE(ending) << program.Transcript();
  EXPECT_EQ(ending->ShellStatus(), 0) << ending->Describe() << program.Transcript();
}

// Bells of refused keys still waiting when the right password ends the lock are
// not all sounded first: a flood would hold the boot up for most of a minute.
TEST_F(HostileTerminal, TheRightPasswordIsNotHeldUpByTheBellsOfAFlood) {
  PtyProgram program(LaunchOf(*locked_));
  ASSERT_TRUE(program.WaitForText(faults::kLockVersionLine)) << program.Transcript();
  program.WaitForQuiet(300ms);
  const std::size_t mark = program.OutputSize();
  program.Type(std::string(40, ' ') + std::string(kPassword) + "\r");
  const auto ending = program.WaitForEnd(60s);
  ASSERT_TRUE(ending) << program.Transcript();
  EXPECT_EQ(ending->ShellStatus(), 0) << ending->Describe() << program.Transcript();
  // At most the first refusal's bell at once and a break key's two at the end.
  EXPECT_LE(Count(program.Output(), '\a', mark), 1u + platform::kBellsHeardAtTheEnd) << program.Transcript();
}

TEST_F(HostileTerminal, TerminationSignalGivesTheTerminalBack) {
  struct Case {
    const char* name;
    bool password_set;
    std::string_view prompt;
    std::string typed;
  };
  const Case cases[] = {
      {"lock", true, faults::kLockVersionLine, "Ho"},
      {"first setup", false, faults::kFirstSetupPrompt, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramCopy copy(CopyOptions::Holding(c.password_set ? locked_->State().bytes : std::string_view{}));
    const FileState before = copy.State();
    PtyProgram program(LaunchOf(copy));
    ASSERT_TRUE(program.WaitForText(c.prompt)) << program.Transcript();
    program.Type(c.typed);
    ASSERT_TRUE(program.WaitForBytes(kBlock)) << program.Transcript();
    program.Signal(SIGTERM);
    const auto ending = program.WaitForEnd(30s);
    ASSERT_TRUE(ending) << program.Transcript();
    EXPECT_EQ(ending->ShellStatus(), 143) << ending->Describe();
    std::string why;
    EXPECT_TRUE(program.SettingsRestored(why)) << why;
    EXPECT_TRUE(testing_support::TerminalGivenBack(program.Output(), why)) << why;
    EXPECT_EQ(copy.State().bytes, before.bytes);
  }
}

TEST_F(HostileTerminal, ResizeTooSmallAndBackPaintsThePictureAgain) {
  PtyProgram program(LaunchOf(*locked_));
  ASSERT_TRUE(program.WaitForText(faults::kLockVersionLine)) << program.Transcript();
  program.Type("Hos");
  ASSERT_TRUE(program.WaitForBytes(kBlock)) << program.Transcript();
  program.WaitForQuiet(300ms);
  program.Resize(12, 40);
  program.WaitForQuiet(500ms);
  const std::size_t mark = program.OutputSize();
  program.Resize(25, 80);
  // The whole picture comes again, with the version line inside it.
  ASSERT_TRUE(program.WaitForBytes("Version", mark, 10s)) << "not painted again: " << program.Transcript();
  program.Type(std::string(kPassword.substr(3)) + "\r");
  const auto ending = program.WaitForEnd(60s);
  ASSERT_TRUE(ending) << program.Transcript();
  EXPECT_EQ(ending->ShellStatus(), 0) << "the entry did not survive the resize: " << program.Transcript();
}

TEST_F(HostileTerminal, RandomBytesNeverUnlockAndTheTerminalIsGivenBack) {
  std::mt19937 random(99);
  std::string burst;
  while (burst.size() < 256 * 1024) {
    const char c = static_cast<char>(random() & 0xFF);
    if (c != '\r' && c != '\n') burst.push_back(c);  // Enter would count as a wrong entry
  }
  Launch launch = LaunchOf(*locked_);
  launch.keep_terminal_open = true;  // to see when every typed byte was read
  PtyProgram program(launch);
  ASSERT_TRUE(program.WaitForText(faults::kLockVersionLine)) << program.Transcript();
  program.Type(burst);
  program.WaitForDrawn(1s, 120s);
  EXPECT_FALSE(program.WaitForEnd(0ms)) << "random bytes ended the lock";
  // Clear the field, then the right password opens it; what was typed never shows.
  program.Type(std::string(20, '\x7f'));
  program.WaitForDrawn(500ms);
  program.Type(std::string(kPassword) + "\r");
  const auto ending = program.WaitForEnd(60s);
  ASSERT_TRUE(ending) << program.Transcript();
  EXPECT_EQ(ending->ShellStatus(), 0) << ending->Describe() << program.Transcript();
  EXPECT_EQ(program.Output().find(kPassword), std::string::npos) << "the password was shown";
  std::string why;
  EXPECT_TRUE(program.SettingsRestored(why)) << why;
  EXPECT_TRUE(testing_support::TerminalGivenBack(program.Output(), why)) << why;
}

}  // namespace
}  // namespace hostile
