// Watching and steering the system calls of a child program with ptrace: a hook sees
// every entry and exit and may kill the child there, make a call fail, or change an
// argument. Works on the real built executable, whatever library call it goes through.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace faults {

struct SyscallStop {
  pid_t thread = 0;
  bool entry = true;            // false: the call has returned
  long number = -1;             // the call's number (also given at exit)
  std::uint64_t args[6] = {};   // as passed at entry (also given at exit)
  std::int64_t result = 0;      // at exit: the value returned, -errno on failure
};

enum class StopAction { kContinue, kKill };

// What a hook may do to the call it is looking at.
class SyscallControl {
 public:
  // At entry: the call is not made and returns -error.
  virtual void FailWith(int error) = 0;
  // At entry: argument `index` (0..5) becomes `value`.
  virtual void SetArgument(int index, std::uint64_t value) = 0;
  // A zero-terminated string from the child's memory (paths), at most 4095 bytes.
  virtual std::string ReadString(std::uint64_t address) = 0;

 protected:
  ~SyscallControl() = default;
};

class SyscallHook {
 public:
  virtual ~SyscallHook() = default;
  // Called by the tracing thread at every system call entry and exit.
  virtual StopAction OnSyscall(const SyscallStop& stop, SyscallControl& control) = 0;
};

// Runs the tracing loop for a child that called PTRACE_TRACEME and stopped itself
// with SIGSTOP before its exec. Returns the child's wait status once it has ended.
int TraceUntilEnd(pid_t child, SyscallHook& hook, double& cpu_seconds);

// The path a path-taking call names, or empty (e.g. the second name of a rename is
// `second`). Knows the calls a file save may use.
std::string PathArgument(const SyscallStop& stop, SyscallControl& control, bool second = false);

// Short name of a call number ("openat", "pwrite64"), for reports.
const char* SyscallName(long number);

}  // namespace faults
