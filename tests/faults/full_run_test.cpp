// The count of wrong entries kept on a /run that is full: a small file system of
// the test's own is mounted over /run (in a mount namespace of its own, which the
// programs it starts share) and filled, blocks and inodes, at the worst moments. A
// lock killed and started again still halts at the fourth wrong entry, and the
// owner's password still unlocks. A count an older program kept (as its record's
// length) is counted on from.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

#include "tests/faults/sessions.h"
#include "tests/support/private_mounts.h"

namespace faults {
namespace {

constexpr std::string_view kPassword = "Old-Secret1";
constexpr std::string_view kHaltLine = "Reboot System.";
// Room for the program's save lock and a few records, in pages and inodes.
constexpr std::size_t kRunKib = 64;
constexpr std::size_t kRunInodes = 64;

// Types a wrong entry and waits for what answers it: the picture painted again, or the halt.
// True for the halt.
bool TypeWrongEntry(PtyProgram& lock) {
  const std::size_t from = lock.OutputSize();
  lock.Type("wrong\r");
  EXPECT_TRUE(lock.WaitFor([from](const std::string& output) {
    return output.find(kLockVersionLine, from) != std::string::npos || output.find(kHaltLine, from) != std::string::npos;
  })) << lock.Transcript();
  return lock.Output().find(kHaltLine, from) != std::string::npos;
}

class FullRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!testing_support::EnterPrivateMounts(why)) GTEST_SKIP() << "no mounts of the test's own: " << why;
  }

  // A fresh small /run, and the copy's password set on it.
  static void Prepare(const ProgramCopy& copy) {
    std::string why;
    ASSERT_TRUE(testing_support::MountSmallRun(kRunKib, kRunInodes, why)) << why;
    const SessionResult setup = SetFirstPassword(copy.Path(), kPassword);
    ASSERT_TRUE(setup.ending && setup.ending->ShellStatus() == 0) << setup.problem << setup.transcript;
  }

  static CopyOptions Options() { return CopyOptions{}.WithPortableHash(); }
};

// Three wrong entries, /run filled, the lock killed and started again by its shell:
// the first wrong entry of the second run is the fourth, and halts; killed in its
// halt, the third run halts at once. Filled while the lock shows, after an unlock
// had left the console's record behind, or of its blocks before the lock first
// started (an inode left for the record), and of the rest while it shows.
TEST_F(FullRun, AKilledLockGetsNoFreshGuesses) {
  struct Case {
    const char* name;
    bool unlocked_before;  // a run of the lock on this terminal was unlocked first
    bool blocks_before;    // every block taken before the first run
  };
  const Case cases[] = {{"filled while the lock shows", false, false},
                        {"filled after an unlock", true, false},
                        {"its blocks filled before the first start", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramCopy copy(Options());
    ASSERT_NO_FATAL_FAILURE(Prepare(copy));
    if (c.blocks_before) testing_support::FillRun(false);
    PtyLaunch launch;
    // Each run on the same terminal in the same session, which is the console's name.
    launch.command = {"/bin/sh", "-c",
                      c.unlocked_before ? "\"$0\" && \"$0\"; \"$0\"; \"$0\"" : "\"$0\"; \"$0\"; \"$0\"",
                      copy.Path()};
    PtyProgram shell(launch);
    ASSERT_TRUE(shell.WaitForText(kLockVersionLine)) << shell.Transcript();
    if (c.unlocked_before) {
      const pid_t unlocked = AwaitChild(shell.Pid(), 0);
      const std::size_t from = shell.OutputSize();
      shell.Type(std::string(kPassword) + "\r");
      const pid_t next = AwaitChild(shell.Pid(), unlocked);
      ASSERT_NE(next, 0) << "the first run did not end";
      ASSERT_TRUE(shell.WaitForBytes(kLockVersionLine, from)) << shell.Transcript();
    }
    const pid_t first = AwaitChild(shell.Pid(), 0);
    ASSERT_NE(first, 0);
    std::printf("[ figures  ] %s: %d files filled /run\n", c.name, testing_support::FillRun());
    for (int entry = 1; entry <= 3; ++entry) ASSERT_FALSE(TypeWrongEntry(shell)) << "halted at " << entry;

    std::size_t from = shell.OutputSize();
    kill(first, SIGKILL);
    const pid_t second = AwaitChild(shell.Pid(), first);
    ASSERT_NE(second, 0) << "the shell did not start the lock again";
    ASSERT_TRUE(shell.WaitForBytes(kLockVersionLine, from)) << shell.Transcript();
    ASSERT_TRUE(TypeWrongEntry(shell)) << "the lock started again gave fresh guesses";

    // The halt's own record could not be made: the fourth mark keeps it.
    from = shell.OutputSize();
    kill(second, SIGKILL);
    ASSERT_NE(AwaitChild(shell.Pid(), second), 0) << "the shell did not start the lock a third time";
    EXPECT_TRUE(shell.WaitForBytes(kHaltLine, from)) << shell.Transcript();
    EXPECT_EQ(shell.Output().find(kLockVersionLine, from), std::string::npos) << "the halted lock painted its picture";
  }
}

// Filled, blocks and inodes, before the lock ever started on this terminal, so
// that not even the count's record can be made: the owner's password still unlocks.
TEST_F(FullRun, TheOwnerUnlocksWhateverCannotBeKept) {
  const ProgramCopy copy(Options());
  ASSERT_NO_FATAL_FAILURE(Prepare(copy));
  testing_support::FillRun();
  PtyLaunch launch;
  launch.command = {copy.Path()};
  PtyProgram lock(launch);
  ASSERT_TRUE(lock.WaitForText(kLockVersionLine)) << lock.Transcript();
  ASSERT_FALSE(TypeWrongEntry(lock));
  lock.Type(std::string(kPassword) + "\r");
  const std::optional<Ending> ending = lock.WaitForEnd(60s);
  ASSERT_TRUE(ending) << lock.Transcript();
  EXPECT_EQ(ending->ShellStatus(), 0) << lock.Transcript();
}

// The name of the count record of a pseudo-terminal kept by its session's leader:
// the terminal's device number, the leader's process id and start time.
std::string CountRecordOf(pid_t leader) {
  const std::string input = "/proc/" + std::to_string(leader) + "/fd/0";
  struct stat terminal {};
  // Polling /proc until the child runs on its terminal: there is nothing to wait on.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  constexpr unsigned kFirstPtyMajor = 136, kLastPtyMajor = 143;  // the kernel's pseudo-terminals
  while (stat(input.c_str(), &terminal) != 0 || major(terminal.st_rdev) < kFirstPtyMajor ||
         major(terminal.st_rdev) > kLastPtyMajor) {
    if (std::chrono::steady_clock::now() > deadline) return "";
    std::this_thread::sleep_for(10ms);
  }
  std::ifstream stat_file("/proc/" + std::to_string(leader) + "/stat");
  std::string line;
  std::getline(stat_file, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int number = 3; number <= 22 && fields >> field; ++number) {
  }
  return "/run/tgwguard/wrong-" + std::to_string(major(terminal.st_rdev)) + "-" +
         std::to_string(minor(terminal.st_rdev)) + "-" + std::to_string(leader) + "-" + field;
}

// Three wrong entries kept by an older program, as its record's length: the first
// wrong entry of this one is the fourth, and halts.
TEST_F(FullRun, AnOlderProgramsCountIsCountedOn) {
  const ProgramCopy copy(Options());
  ASSERT_NO_FATAL_FAILURE(Prepare(copy));
  PtyLaunch launch;
  // The shell waits for a line before it starts the lock: the record is put first.
  launch.command = {"/bin/sh", "-c", "read line; \"$0\"", copy.Path()};
  PtyProgram shell(launch);
  const std::string record = CountRecordOf(shell.Pid());
  ASSERT_FALSE(record.empty());
  {
    std::ofstream older(record);
    older << "!!!";
  }
  ASSERT_EQ(chmod(record.c_str(), 0600), 0);
  shell.Type("\r");
  ASSERT_TRUE(shell.WaitForText(kLockVersionLine)) << shell.Transcript();
  EXPECT_TRUE(TypeWrongEntry(shell)) << "the older count was not counted on";
}

}  // namespace
}  // namespace faults
