// The program under conditions a user or the boot can bring about: little address
// space, a small file size limit, a program file it may not read, a lock on its
// directory held by another user, and a kernel whose random pool is not ready.
// None of them may unlock, count as a wrong entry, leave a file behind, or stall.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/random.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "tests/faults/sessions.h"

namespace faults {
namespace {

constexpr std::string_view kPassword = "Old-Secret1";
constexpr uid_t kNobody = 65534;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

std::string Entry(std::string_view password) { return std::string(password) + "\r"; }

// The program started through prlimit, which sets the limit and then execs it.
PtyLaunch Limited(const std::string& limit, const std::string& program, std::vector<std::string> arguments = {}) {
  PtyLaunch launch;
  launch.command = {"/usr/bin/prlimit", limit, "--", program};
  for (std::string& argument : arguments) launch.command.push_back(std::move(argument));
  return launch;
}

bool Shows(const PtyProgram& child, std::string_view text) {
  return VisibleText(child.Output()).find(VisibleText(text)) != std::string::npos;
}

class AdverseConditions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ProgramCopy base;
    const SessionResult setup = SetFirstPassword(base.Path(), kPassword);
    ASSERT_TRUE(setup.ending && setup.ending->ShellStatus() == 0) << setup.problem << setup.transcript;
    with_password_ = new std::string(base.State().bytes);
  }
  static void TearDownTestSuite() { delete with_password_; }
  static std::string* with_password_;
};

std::string* AdverseConditions::with_password_ = nullptr;

// The right password, typed while the hash cannot get its memory: the program says
// so and ends with 3, every time, and never halts; with memory it unlocks.
TEST_F(AdverseConditions, ACheckWithoutMemoryIsNoAttempt) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
  ProgramCopy copy(CopyOptions::Holding(*with_password_));
  struct Flow {
    const char* name;
    std::vector<std::string> arguments;
    std::string_view prompt;
  };
  for (const Flow& flow : {Flow{"lock", {}, kLockVersionLine}, Flow{"password change", {"/RESET"}, kChangePrompt}}) {
    // More tries than the lock allows: none of them may count.
    for (int run = 0; run < 5; ++run) {
      SCOPED_TRACE(std::string(flow.name) + ", run " + std::to_string(run));
      PtyProgram child(Limited("--as=130000000", copy.Path(), flow.arguments));
      ASSERT_TRUE(child.WaitForText(flow.prompt)) << child.Transcript();
      child.Type(Entry(kPassword));
      const std::optional<Ending> ending = child.WaitForEnd(60s);
      ASSERT_TRUE(ending) << child.Transcript();
      EXPECT_EQ(ending->ShellStatus(), 3) << child.Transcript();
      EXPECT_TRUE(Shows(child, "Error. Could not check the password: not enough memory")) << child.Transcript();
      if (flow.arguments.empty()) {
        EXPECT_FALSE(Shows(child, "System Halted")) << child.Transcript();
      }
    }
  }
  const SessionResult unlock = Unlock(copy.Path(), kPassword);
  ASSERT_TRUE(unlock.ending) << unlock.problem << unlock.transcript;
  EXPECT_EQ(unlock.ending->ShellStatus(), 0) << unlock.transcript;
}

// A copy bigger than the file size limit: the save fails, no temporary stays.
TEST_F(AdverseConditions, AFileSizeLimitFailsTheSaveAndLeavesNoTemporary) {
  ProgramCopy copy;
  const FileState before = copy.State();
  PtyProgram child(Limited("--fsize=" + std::to_string(before.bytes.size() / 2), copy.Path()));
  ASSERT_TRUE(child.WaitForText(kFirstSetupPrompt)) << child.Transcript();
  child.Type(Entry(kPassword) + Entry(kPassword));
  const std::optional<Ending> ending = child.WaitForEnd(60s);
  ASSERT_TRUE(ending) << child.Transcript();
  EXPECT_EQ(ending->ShellStatus(), 3) << ending->Describe() << child.Transcript();
  EXPECT_TRUE(Shows(child, std::strerror(EFBIG))) << child.Transcript();
  EXPECT_TRUE(copy.State().bytes == before.bytes);
  EXPECT_TRUE(copy.Strays().empty()) << copy.Strays().front();
}

// A user who may run the program but not read its file learns why nothing works.
TEST_F(AdverseConditions, AProgramFileTheUserMayNotReadIsReportedWithThree) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to start the program as another user";
  ProgramCopy copy(CopyOptions::Holding(*with_password_));
  ASSERT_EQ(chmod(copy.Path().c_str(), 0711), 0);
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{"/RESET"}}) {
    SCOPED_TRACE(arguments.empty() ? "lock" : "password change");
    PtyLaunch launch;
    launch.command = {copy.Path()};
    launch.command.insert(launch.command.end(), arguments.begin(), arguments.end());
    launch.user = kNobody;
    PtyProgram child(launch);
    const std::optional<Ending> ending = child.WaitForEnd(60s);
    ASSERT_TRUE(ending) << child.Transcript();
    EXPECT_EQ(ending->ShellStatus(), 3) << child.Transcript();
    EXPECT_TRUE(Shows(child, std::strerror(EACCES))) << child.Transcript();
    EXPECT_TRUE(Shows(child, "The program file holds the password and is readable by root only."))
        << child.Transcript();
  }
}

// Another user locks the program's directory, as anyone who may read it can, and
// keeps the lock: root's save goes on all the same.
TEST_F(AdverseConditions, AnotherUsersLockOnTheDirectoryDoesNotStallRootsSave) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to hold the lock as another user";
  ProgramCopy copy;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(1);
    const int directory = open(copy.Directory().c_str(), O_RDONLY | O_DIRECTORY);
    if (directory < 0 || flock(directory, LOCK_EX) != 0) _exit(2);
    (void)!write(ready[1], "L", 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1) << "the other user could not lock the directory";
  close(ready[0]);

  PtyLaunch launch;
  launch.command = {copy.Path()};
  PtyProgram child(launch);
  ASSERT_TRUE(child.WaitForText(kFirstSetupPrompt)) << child.Transcript();
  child.Type(Entry(kPassword) + Entry(kPassword));
  const std::optional<Ending> ending = child.WaitForEnd(30s);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_TRUE(ending) << "the save waited for the other user's lock\n" << child.Transcript();
  EXPECT_EQ(ending->ShellStatus(), 0) << child.Transcript();
  EXPECT_TRUE(copy.Strays().empty());
}

// Notes every getrandom that may block: flags without GRND_NONBLOCK or GRND_INSECURE.
// A C library that serves getrandom from the kernel's vDSO (glibc 2.41 and later)
// makes no call for most requests, and the vDSO asks for its own key with flags 0
// once the pool is ready: the per-thread memory it needs (mapped MAP_DROPPABLE) is
// refused, so that the library falls back to the call, with the caller's flags, for
// every request.
class BlockingRandom final : public SyscallHook {
 public:
  StopAction OnSyscall(const SyscallStop& stop, SyscallControl& control) override {
    if (!stop.entry) return StopAction::kContinue;
    if (stop.number == SYS_mmap && (stop.args[3] & kMapType) == kMapDroppable) {
      ++refused_maps;
      control.FailWith(ENOMEM);
    }
    if (stop.number == SYS_getrandom && (stop.args[2] & (GRND_NONBLOCK | GRND_INSECURE)) == 0) {
      ++calls;
    }
    return StopAction::kContinue;
  }
  std::atomic<int> calls{0};
  std::atomic<int> refused_maps{0};

 private:
  // Linux's mapping types (older headers lack MAP_DROPPABLE).
  static constexpr std::uint64_t kMapType = 0x0f;
  static constexpr std::uint64_t kMapDroppable = 0x08;
};

// From the start to the unlock, nothing waits for the kernel's random pool.
TEST_F(AdverseConditions, TheLockNeverWaitsForEntropy) {
  ProgramCopy copy(CopyOptions::Holding(*with_password_));
  BlockingRandom hook;
  PtyLaunch launch;
  launch.command = {copy.Path()};
  launch.tracer = [&hook](pid_t child, double& cpu_seconds) { return TraceUntilEnd(child, hook, cpu_seconds); };
  {
    PtyProgram child(launch);
    ASSERT_TRUE(child.WaitForText(kLockVersionLine)) << child.Transcript();
    child.Type(Entry(kPassword));
    const std::optional<Ending> ending = child.WaitForEnd(120s);
    ASSERT_TRUE(ending) << child.Transcript();
    EXPECT_EQ(ending->ShellStatus(), 0) << child.Transcript();
  }
  EXPECT_EQ(hook.calls.load(), 0) << "getrandom was asked for bytes it may wait for ("
                                   << hook.refused_maps.load() << " vDSO state mappings refused)";
}

}  // namespace
}  // namespace faults
