// The halt remembered for real, under /run: a lock killed in its halt and started
// again in the same session on the same terminal halts at once, while a later
// session, which may get the same pseudo-terminal, gets its attempts. Records of
// ended sessions do not stay behind.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/faults/sessions.h"

namespace faults {
namespace {

constexpr std::string_view kPassword = "Old-Secret1";
constexpr const char* kRunDirectory = "/run/tgwguard";

std::vector<std::string> RunDirectoryEntries() {
  std::vector<std::string> names;
  if (DIR* directory = opendir(kRunDirectory)) {
    while (const dirent* entry = readdir(directory)) names.emplace_back(entry->d_name);
    closedir(directory);
  }
  return names;
}

std::string TerminalName(pid_t pid) {
  char target[256] = {};
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/0";
  return readlink(link.c_str(), target, sizeof target - 1) > 0 ? target : "";
}

// A process's resident memory in KiB, or -1 once it has gone.
long ResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string field;
  long kib = -1;
  while (status >> field) {
    if (field == "VmRSS:") {
      status >> kib;
      break;
    }
  }
  return kib;
}

TEST(HaltMemory, AKilledHaltComesBackInItsSessionAndNotInTheNext) {
  if (geteuid() != 0) GTEST_SKIP() << "the halt is kept in a directory of root's";
  ProgramCopy copy;
  const SessionResult setup = SetFirstPassword(copy.Path(), kPassword);
  ASSERT_TRUE(setup.ending && setup.ending->ShellStatus() == 0) << setup.problem << setup.transcript;

  PtyLaunch twice;
  twice.command = {"/bin/sh", "-c", "\"$0\"; \"$0\"", copy.Path()};
  pid_t shell_pid = 0;
  std::string halted_terminal;
  {
    PtyProgram shell(twice);
    shell_pid = shell.Pid();
    ASSERT_TRUE(shell.WaitForText(kLockVersionLine)) << shell.Transcript();
    const pid_t first = AwaitChild(shell_pid, 0);
    ASSERT_NE(first, 0);
    halted_terminal = TerminalName(first);
    shell.Type("one\rtwo\rthree\rfour\r");
    ASSERT_TRUE(shell.WaitForText("Reboot System.")) << shell.Transcript();

    const std::size_t from = shell.OutputSize();
    kill(first, SIGKILL);
    const pid_t second = AwaitChild(shell_pid, first);
    ASSERT_NE(second, 0) << "the shell did not start the lock again";
    EXPECT_TRUE(shell.WaitForBytes("Reboot System.", from)) << shell.Transcript();
    const std::string again = shell.Output().substr(from);
    EXPECT_EQ(again.find("Version 1.00"), std::string::npos) << "the lock painted its picture again";
    kill(second, SIGKILL);
    ASSERT_TRUE(shell.WaitForEnd(30s));
  }

  // A new session, very likely on the pseudo-terminal just given back.
  PtyLaunch lock;
  lock.command = {copy.Path()};
  PtyProgram next(lock);
  ASSERT_TRUE(next.WaitForText(kLockVersionLine)) << "the next session was halted\n" << next.Transcript();
  std::printf("[ figures  ] halted on %s, next session on %s\n", halted_terminal.c_str(),
              TerminalName(next.Pid()).c_str());
  next.Type(std::string(kPassword) + "\r");
  const std::optional<Ending> ending = next.WaitForEnd(60s);
  ASSERT_TRUE(ending) << next.Transcript();
  EXPECT_EQ(ending->ShellStatus(), 0) << next.Transcript();

  // The ended session's record went when the next lock looked.
  const std::string session_part = "-" + std::to_string(shell_pid) + "-";
  for (const std::string& name : RunDirectoryEntries()) {
    EXPECT_EQ(name.find(session_part), std::string::npos) << name << " stayed behind";
  }
}

// An entry is counted before its hash begins: a lock killed while it compares has
// spent that attempt, and the lock started again on the same console halts after
// three wrong entries more, not four.
TEST(HaltMemory, AnEntryKilledDuringItsHashStaysCounted) {
  if (geteuid() != 0) GTEST_SKIP() << "the count is kept in a directory of root's";
  ProgramCopy copy;
  const SessionResult setup = SetFirstPassword(copy.Path(), kPassword);
  ASSERT_TRUE(setup.ending && setup.ending->ShellStatus() == 0) << setup.problem << setup.transcript;

  PtyLaunch twice;
  twice.command = {"/bin/sh", "-c", "\"$0\"; \"$0\"", copy.Path()};
  PtyProgram shell(twice);
  ASSERT_TRUE(shell.WaitForText(kLockVersionLine)) << shell.Transcript();
  const pid_t first = AwaitChild(shell.Pid(), 0);
  ASSERT_NE(first, 0);
  const long idle_kib = ResidentKib(first);
  shell.Type("one\r");
  // The hash's 128 MiB fill as its first pass runs: with half of them in, the
  // entry is being compared.
  constexpr long kInTheHashKib = 64 * 1024;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  long kib = idle_kib;
  while ((kib = ResidentKib(first)) >= 0 && kib < idle_kib + kInTheHashKib &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);  // polling /proc: there is nothing to wait on
  }
  ASSERT_GE(kib, idle_kib + kInTheHashKib) << "the hash was not seen\n" << shell.Transcript();
  const std::size_t from = shell.OutputSize();
  kill(first, SIGKILL);

  const pid_t second = AwaitChild(shell.Pid(), first);
  ASSERT_NE(second, 0) << "the shell did not start the lock again";
  ASSERT_TRUE(shell.WaitForBytes(kLockVersionLine, from)) << shell.Transcript();
  shell.Type("two\rthree\rfour\r");
  EXPECT_TRUE(shell.WaitForBytes("Reboot System.", from, 120s))
      << "the entry killed in its hash was not counted\n" << shell.Transcript();
  kill(second, SIGKILL);
  ASSERT_TRUE(shell.WaitForEnd(30s));
}

}  // namespace
}  // namespace faults
