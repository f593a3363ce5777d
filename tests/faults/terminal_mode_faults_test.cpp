// The terminal's modes under faults of the real call that sets them (tcsetattr, an
// ioctl on standard input), made by a tracer on a real pseudo-terminal: a terminal
// that refuses raw mode, or takes the call and keeps echoing, ends the program with
// status 4 before it reads a key; a give-back interrupted by signals is made again,
// so that echo is never left off.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>

#include <cerrno>

#include "tests/faults/sessions.h"

namespace faults {
namespace {

constexpr std::string_view kPassword = "Mode-Secret1";

enum class Fault {
  kRefuseRawMode,      // the first mode change fails (EIO)
  kIgnoreRawMode,      // the first mode change returns success and changes nothing
  kInterruptGiveBack,  // the first two mode changes of the give-back are interrupted (EINTR)
};

// Steers the calls that set standard input's modes, and counts reads of it.
class TerminalModeFault final : public SyscallHook {
 public:
  explicit TerminalModeFault(Fault fault) : fault_(fault) {}
  int Reads() const { return reads_; }
  int Injected() const { return injected_; }

  StopAction OnSyscall(const SyscallStop& stop, SyscallControl& control) override {
    if (!stop.entry || stop.args[0] != 0) return StopAction::kContinue;
    if (stop.number == SYS_read || stop.number == SYS_readv || stop.number == SYS_pread64) ++reads_;
    if (stop.number != SYS_ioctl) return StopAction::kContinue;
    const unsigned long request = stop.args[1];
    const bool set_now = request == TCSETS;
    const bool set_flushed = request == TCSETSF;  // as the give-back does
    switch (fault_) {
      case Fault::kRefuseRawMode:
        if (set_now && injected_ == 0) {
          control.FailWith(EIO);
          ++injected_;
        }
        break;
      case Fault::kIgnoreRawMode:
        // Read instead of written: the call succeeds and the modes stay.
        if (set_now && injected_ == 0) {
          control.SetArgument(1, TCGETS);
          ++injected_;
        }
        break;
      case Fault::kInterruptGiveBack:
        if (set_flushed && injected_ < 2) {
          control.FailWith(EINTR);
          ++injected_;
        }
        break;
    }
    return StopAction::kContinue;
  }

 private:
  Fault fault_;
  int reads_ = 0;
  int injected_ = 0;
};

class TerminalModeFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    program_ = new ProgramCopy();
    ASSERT_TRUE(program_->SetPassword(kPassword));
  }
  static void TearDownTestSuite() {
    delete program_;
    program_ = nullptr;
  }
  static ProgramCopy* program_;
};

ProgramCopy* TerminalModeFaults::program_ = nullptr;

PtyLaunch Traced(const std::string& program, TerminalModeFault& hook) {
  PtyLaunch launch;
  launch.command = {program};
  launch.tracer = [&hook](pid_t child, double& cpu_seconds) { return TraceUntilEnd(child, hook, cpu_seconds); };
  return launch;
}

TEST_F(TerminalModeFaults, ATerminalWithoutRawModeEndsWithFourBeforeAKeyIsRead) {
  struct Case {
    const char* name;
    Fault fault;
  };
  for (const Case& c : {Case{"raw mode refused", Fault::kRefuseRawMode},
                        Case{"raw mode taken but not set", Fault::kIgnoreRawMode}}) {
    SCOPED_TRACE(c.name);
    TerminalModeFault hook(c.fault);
    PtyProgram child(Traced(program_->Path(), hook));
    ASSERT_TRUE(child.Started());
    const std::optional<Ending> ending = child.WaitForEnd(60s);
    ASSERT_TRUE(ending) << "it did not end: " << child.Transcript();
    EXPECT_EQ(hook.Injected(), 1);
    EXPECT_EQ(ending->ShellStatus(), 4) << child.Transcript();
    EXPECT_EQ(hook.Reads(), 0) << "it read from the terminal";
    EXPECT_NE(child.Errors().find("echo"), std::string::npos) << "standard error: " << child.Errors();
    std::string why;
    EXPECT_TRUE(child.SettingsRestored(why)) << why;
  }
}

TEST_F(TerminalModeFaults, AGiveBackInterruptedBySignalsIsMadeAgain) {
  TerminalModeFault hook(Fault::kInterruptGiveBack);
  PtyProgram child(Traced(program_->Path(), hook));
  ASSERT_TRUE(child.WaitForText(kLockVersionLine)) << child.Transcript();
  child.Type(std::string(kPassword) + "\r");
  const std::optional<Ending> ending = child.WaitForEnd(60s);
  ASSERT_TRUE(ending) << "it did not end: " << child.Transcript();
  EXPECT_EQ(ending->ShellStatus(), 0) << child.Transcript();
  EXPECT_EQ(hook.Injected(), 2);
  std::string why;
  EXPECT_TRUE(child.SettingsRestored(why)) << "echo left off: " << why;
}

}  // namespace
}  // namespace faults
