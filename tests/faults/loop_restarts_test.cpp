// The real lock run again and again by the until-unlocked loop on a pseudo-terminal,
// as the unit runs it: a hang-up between guesses gives no fresh attempts (the fourth
// wrong entry across the runs halts, and the halt survives the next run), while a
// later unrelated session on the same terminal starts fresh; and nothing typed
// while the loop starts the lock again is shown.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/faults/sessions.h"
#include "tests/support/pty_child.h"

namespace faults {
namespace {

constexpr std::string_view kPassword = "Old-Secret1";
constexpr std::string_view kHaltLine = "Reboot System.";
constexpr int kMaxGuesses = 12;
constexpr int kGuessesPerRun = 3;
constexpr const char* kSleep = "/usr/bin/sleep";

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::ifstream listing("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  std::vector<pid_t> children;
  for (pid_t child = 0; listing >> child;) children.push_back(child);
  return children;
}

std::string ProgramOf(pid_t pid) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
}

std::string TerminalOf(pid_t pid) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/0", error).string();
}

// Polls /proc, where there is nothing to wait on, until `found` gives a process.
pid_t AwaitProcess(const std::function<pid_t()>& found) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (const pid_t pid = found(); pid != 0) return pid;
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

// The loop's child running `program`, other than `not_this`.
pid_t AwaitChildRunning(pid_t loop, const std::string& program, pid_t not_this = 0) {
  return AwaitProcess([&] {
    for (const pid_t child : ChildrenOf(loop)) {
      if (child != not_this && ProgramOf(child) == program) return child;
    }
    return pid_t{0};
  });
}

// The until-unlocked loop on `terminal`, as the unit starts it: no descriptor of
// the terminal, a session of its own.
class Loop {
 public:
  Loop(const std::string& terminal, const std::string& program, const std::string& pause) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    for (const int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&files, fd, "/dev/null", O_RDWR, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::vector<std::string> words = {"/bin/sh", TGW_UNTIL_UNLOCKED, terminal, program};
    std::vector<std::string> environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "TERM=xterm-256color",
                                            "LANG=C.UTF-8", "TGW_RESTART_PAUSE=" + pause};
    std::vector<char*> argv = testing_support::PointersTo(words);
    std::vector<char*> envp = testing_support::PointersTo(environment);
    if (posix_spawn(&pid_, "/bin/sh", &files, &attributes, argv.data(), envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
  }
  ~Loop() { Stop(); }

  pid_t Pid() const { return pid_; }

  // As systemd stops the unit: every process of it gets SIGTERM.
  void Stop() {
    if (pid_ <= 0) return;
    for (const pid_t child : ChildrenOf(pid_)) kill(child, SIGTERM);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

// A terminal held open by a process that only waits, as a console is there
// whether or not a lock runs on it.
PtyLaunch TerminalHolder() {
  PtyLaunch holder;
  holder.command = {kSleep, "600"};
  holder.keep_terminal_open = true;
  return holder;
}

// The holder's terminal, once the holder runs (before, its descriptors are the test's).
std::string HeldTerminal(const PtyProgram& holder) {
  const pid_t pid = holder.Pid();
  if (AwaitProcess([&] { return ProgramOf(pid) == kSleep ? pid : pid_t{0}; }) == 0) return "";
  return TerminalOf(pid);
}

std::size_t CountOf(const std::string& output, std::size_t from, char byte) {
  return from < output.size() ? static_cast<std::size_t>(std::count(output.begin() + from, output.end(), byte)) : 0;
}

TEST(LoopRestarts, AHangUpBetweenGuessesGivesNoFreshAttempts) {
  if (geteuid() != 0) GTEST_SKIP() << "the count is kept in a directory of root's";
  ProgramCopy copy;
  const SessionResult setup = SetFirstPassword(copy.Path(), kPassword);
  ASSERT_TRUE(setup.ending && setup.ending->ShellStatus() == 0) << setup.problem << setup.transcript;

  std::string terminal;
  {
    PtyProgram console(TerminalHolder());
    terminal = HeldTerminal(console);
    ASSERT_FALSE(terminal.empty());
    Loop loop(terminal, copy.Path(), "0");
    ASSERT_NE(loop.Pid(), 0);

    int guesses = 0;
    int runs = 0;
    bool halted = false;
    pid_t lock = 0;
    std::size_t from = 0;
    while (!halted && guesses < kMaxGuesses) {
      lock = AwaitChildRunning(loop.Pid(), copy.Path(), lock);
      ASSERT_NE(lock, 0) << "the loop did not start the lock again\n" << console.Transcript();
      ++runs;
      ASSERT_TRUE(console.WaitFor([&](const std::string& output) {
        return output.find("Version 1.00", from) != std::string::npos ||
               output.find(kHaltLine, from) != std::string::npos;
      })) << console.Transcript();
      if (console.Output().find(kHaltLine, from) != std::string::npos) {
        halted = true;
        break;
      }
      for (int guess = 0; guess < kGuessesPerRun && !halted; ++guess) {
        const std::size_t before = console.OutputSize();
        console.Type("wrong" + std::to_string(guesses) + "\r");
        ++guesses;
        // A refused entry gives a bell and the picture's own; the fourth halts.
        ASSERT_TRUE(console.WaitFor([&](const std::string& output) {
          return output.find(kHaltLine, before) != std::string::npos || CountOf(output, before, '\a') >= 2;
        })) << console.Transcript();
        halted = console.Output().find(kHaltLine, before) != std::string::npos;
      }
      from = console.OutputSize();
      kill(lock, SIGHUP);  // as a serial console's lock gets when its line drops
    }
    std::printf("[ figures  ] %s after %d wrong entries in %d runs of the lock on %s\n",
                halted ? "halted" : "not halted", guesses, runs, terminal.c_str());
    EXPECT_TRUE(halted) << console.Transcript();
    EXPECT_EQ(guesses, 4) << "the halt came after other than the fourth wrong entry";

    // The halt survives the loop's next run: no picture, straight to the siren.
    if (halted) {
      lock = AwaitChildRunning(loop.Pid(), copy.Path(), lock);
      from = console.OutputSize();
      kill(lock, SIGHUP);
      lock = AwaitChildRunning(loop.Pid(), copy.Path(), lock);
      ASSERT_NE(lock, 0);
      EXPECT_TRUE(console.WaitForBytes(kHaltLine, from)) << console.Transcript();
      EXPECT_EQ(console.Output().find("Version 1.00", from), std::string::npos)
          << "the lock started again painted its picture";
    }
    loop.Stop();
  }

  // An unrelated later session, very likely on the terminal just given back.
  PtyLaunch launch;
  launch.command = {copy.Path()};
  PtyProgram next(launch);
  ASSERT_TRUE(next.WaitForText(kLockVersionLine)) << "the next session was halted\n" << next.Transcript();
  std::printf("[ figures  ] the loop's terminal %s, the next session's %s\n", terminal.c_str(),
              TerminalOf(next.Pid()).c_str());
  next.Type(std::string(kPassword) + "\r");
  const std::optional<Ending> ending = next.WaitForEnd(60s);
  ASSERT_TRUE(ending) << next.Transcript();
  EXPECT_EQ(ending->ShellStatus(), 0) << next.Transcript();
}

// Keys typed after a lock was ended (SIGTERM, SIGKILL), while the loop waits to
// start the next, are neither shown nor taken by the next lock.
TEST(LoopRestarts, NothingTypedBetweenTwoRunsIsShown) {
  if (geteuid() != 0) GTEST_SKIP() << "the loop's lock steals its terminal as root does";
  ProgramCopy copy;
  const SessionResult setup = SetFirstPassword(copy.Path(), kPassword);
  ASSERT_TRUE(setup.ending && setup.ending->ShellStatus() == 0) << setup.problem << setup.transcript;

  PtyProgram console(TerminalHolder());
  const std::string terminal = HeldTerminal(console);
  ASSERT_FALSE(terminal.empty());
  // A long pause, ended by the test once the keys are in.
  Loop loop(terminal, copy.Path(), "600");
  ASSERT_NE(loop.Pid(), 0);
  pid_t lock = AwaitChildRunning(loop.Pid(), copy.Path());
  ASSERT_NE(lock, 0);
  ASSERT_TRUE(console.WaitForBytes("Version 1.00")) << console.Transcript();

  for (const int ending : {SIGTERM, SIGKILL}) {
    const std::string typed = "typed-in-the-gap-" + std::to_string(ending);
    kill(lock, ending);
    const pid_t pause = AwaitChildRunning(loop.Pid(), kSleep);
    ASSERT_NE(pause, 0) << "the loop never paused";
    const std::size_t from = console.OutputSize();
    console.Type(typed + "\r");
    // The line has reached the terminal (and been shown, were echo on).
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (console.InputPending() < static_cast<int>(typed.size()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);  // the terminal's queue has nothing to wait on
    }
    ASSERT_GE(console.InputPending(), static_cast<int>(typed.size()));
    kill(pause, SIGTERM);
    lock = AwaitChildRunning(loop.Pid(), copy.Path(), lock);
    ASSERT_NE(lock, 0);
    ASSERT_TRUE(console.WaitForBytes("Version 1.00", from)) << console.Transcript();
    const std::string gap = console.Output().substr(from, console.Output().find("Version 1.00", from) - from);
    std::printf("[ figures  ] after signal %d: %zu bytes shown before the next picture\n", ending, gap.size());
    EXPECT_EQ(gap.find(typed), std::string::npos) << "the keys typed in the gap were shown: " << gap;
  }
  // The lines typed in the gaps were not taken as entries: the first entry unlocks.
  const std::size_t before = console.OutputSize();
  console.Type(std::string(kPassword) + "\r");
  EXPECT_EQ(AwaitProcess([&] { return kill(lock, 0) == 0 ? pid_t{0} : lock; }), lock) << console.Transcript();
  EXPECT_EQ(CountOf(console.Output(), before, '\a'), 0u) << "an entry before the password was refused";
}

}  // namespace
}  // namespace faults
