// Keys typed at a console before the lock's picture shows, even after the lock has
// taken the terminal, never count: the lock is held at the moment it opens its
// program file (between taking the terminal and painting), the password and Enter
// are typed there, and the picture must still wait for its own entry.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "tests/faults/sessions.h"
#include "tests/faults/syscall_tracer.h"

namespace faults {
namespace {

constexpr std::string_view kPassword = "Old-Secret1";

// At the first opening of the program file, types the keys and holds the lock
// until the terminal has them.
class TypeAtFileOpen final : public SyscallHook {
 public:
  TypeAtFileOpen(std::string program, std::string keys) : program_(std::move(program)), keys_(std::move(keys)) {}

  StopAction OnSyscall(const SyscallStop& stop, SyscallControl& control) override {
    if (typed || !stop.entry || stop.number != SYS_openat || PathArgument(stop, control) != program_) {
      return StopAction::kContinue;
    }
    PtyProgram* terminal = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The tracer runs before the test has its handle on the program; nothing to wait on.
    while ((terminal = console.load()) == nullptr && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    if (terminal == nullptr) return StopAction::kKill;
    terminal->Type(keys_);
    while (terminal->InputPending() < static_cast<int>(keys_.size()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);  // the terminal's queue has nothing to wait on
    }
    typed = true;
    return StopAction::kContinue;
  }

  std::atomic<PtyProgram*> console{nullptr};
  std::atomic<bool> typed{false};

 private:
  std::string program_;
  std::string keys_;
};

TEST(TypedAhead, KeysTypedBeforeThePictureAreThrownAway) {
  ProgramCopy copy;
  const SessionResult setup = SetFirstPassword(copy.Path(), kPassword);
  ASSERT_TRUE(setup.ending && setup.ending->ShellStatus() == 0) << setup.problem << setup.transcript;

  TypeAtFileOpen hook(copy.Path(), std::string(kPassword) + "\r");
  PtyLaunch launch;
  launch.command = {copy.Path()};
  launch.keep_terminal_open = true;
  launch.tracer = [&hook](pid_t child, double& cpu_seconds) { return TraceUntilEnd(child, hook, cpu_seconds); };
  PtyProgram lock(launch);
  hook.console = &lock;
  ASSERT_TRUE(lock.WaitForText(kLockVersionLine)) << lock.Transcript();
  ASSERT_TRUE(hook.typed.load()) << "the program file was not opened before the picture";

  // An entry of its own at the picture is refused (a bell and the picture's own);
  // had the early keys counted, the lock would have ended unlocked instead.
  const std::size_t before = lock.OutputSize();
  lock.Type("a\r");
  ASSERT_TRUE(lock.WaitFor([&](const std::string& output) {
    return std::count(output.begin() + static_cast<std::ptrdiff_t>(before), output.end(), '\a') >= 2;
  }, 60s)) << "the keys typed before the picture unlocked it\n" << lock.Transcript();
  lock.Type(std::string(kPassword) + "\r");
  const std::optional<Ending> ending = lock.WaitForEnd(60s);
  ASSERT_TRUE(ending) << lock.Transcript();
  EXPECT_EQ(ending->ShellStatus(), 0) << lock.Transcript();
}

}  // namespace
}  // namespace faults
