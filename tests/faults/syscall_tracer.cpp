/*
 * Stops a child at the entry and exit of its system calls, shows each stop to a hook and carries
 * out what the hook asks. The loop keeps a record per thread, because an exit stop reports only
 * the result while the hook is also given the number and arguments. Making a call fail takes both
 * stops: the entry cancels the call, the exit puts the error in place. A table of known calls
 * supplies names and tells which arguments are paths.
 */
#include "tests/faults/syscall_tracer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>

#include <cerrno>
#include <map>
#include <set>

namespace faults {

namespace {

// Indexes count from 0. The "at" calls take a directory descriptor before each path, so renameat
// has its paths at 1 and 3 where rename has them at 0 and 1.
struct NamedCall {
  long number;
  const char* name;
  int path_index;         // argument holding a path, or -1
  int second_path_index;  // argument holding a second path, or -1
};

// The calls a file save is made of, and the ones that name paths.
constexpr NamedCall kCalls[] = {
    {SYS_read, "read", -1, -1},           {SYS_write, "write", -1, -1},
    {SYS_pread64, "pread64", -1, -1},     {SYS_pwrite64, "pwrite64", -1, -1},
    {SYS_readv, "readv", -1, -1},         {SYS_writev, "writev", -1, -1},
    {SYS_pwritev, "pwritev", -1, -1},     {SYS_pwritev2, "pwritev2", -1, -1},
    {SYS_open, "open", 0, -1},            {SYS_openat, "openat", 1, -1},
    {SYS_openat2, "openat2", 1, -1},      {SYS_creat, "creat", 0, -1},
    {SYS_close, "close", -1, -1},         {SYS_fsync, "fsync", -1, -1},
    {SYS_fdatasync, "fdatasync", -1, -1}, {SYS_sync_file_range, "sync_file_range", -1, -1},
    {SYS_rename, "rename", 0, 1},         {SYS_renameat, "renameat", 1, 3},
    {SYS_renameat2, "renameat2", 1, 3},   {SYS_link, "link", 0, 1},
    {SYS_linkat, "linkat", 1, 3},         {SYS_unlink, "unlink", 0, -1},
    {SYS_unlinkat, "unlinkat", 1, -1},    {SYS_stat, "stat", 0, -1},
    {SYS_lstat, "lstat", 0, -1},          {SYS_newfstatat, "newfstatat", 1, -1},
    {SYS_statx, "statx", 1, -1},          {SYS_fstat, "fstat", -1, -1},
    {SYS_access, "access", 0, -1},        {SYS_faccessat, "faccessat", 1, -1},
    {SYS_faccessat2, "faccessat2", 1, -1}, {SYS_readlink, "readlink", 0, -1},
    {SYS_readlinkat, "readlinkat", 1, -1}, {SYS_chmod, "chmod", 0, -1},
    {SYS_fchmodat, "fchmodat", 1, -1},    {SYS_chown, "chown", 0, -1},
    {SYS_lchown, "lchown", 0, -1},        {SYS_fchownat, "fchownat", 1, -1},
    {SYS_fchmod, "fchmod", -1, -1},       {SYS_fchown, "fchown", -1, -1},
    {SYS_ftruncate, "ftruncate", -1, -1}, {SYS_truncate, "truncate", 0, -1},
    {SYS_fallocate, "fallocate", -1, -1}, {SYS_copy_file_range, "copy_file_range", -1, -1},
    {SYS_sendfile, "sendfile", -1, -1},   {SYS_splice, "splice", -1, -1},
    {SYS_lseek, "lseek", -1, -1},         {SYS_utimensat, "utimensat", 1, -1},
    {SYS_mkdir, "mkdir", 0, -1},          {SYS_getdents64, "getdents64", -1, -1},
    {SYS_poll, "poll", -1, -1},           {SYS_ppoll, "ppoll", -1, -1},
    {SYS_getrandom, "getrandom", -1, -1}, {SYS_mmap, "mmap", -1, -1},
    {SYS_munmap, "munmap", -1, -1},       {SYS_ioctl, "ioctl", -1, -1},
    {SYS_exit_group, "exit_group", -1, -1}, {SYS_rt_sigaction, "rt_sigaction", -1, -1},
};

const NamedCall* Find(long number) {
  for (const NamedCall& call : kCalls) {
    if (call.number == number) return &call;
  }
  return nullptr;
}

// Where a system call's arguments live on x86-64.
unsigned long long& ArgumentRegister(user_regs_struct& regs, int index) {
  // The fourth argument is in r10, not rcx as in a function call, because the syscall instruction
  // overwrites rcx.
  unsigned long long* const registers[] = {&regs.rdi, &regs.rsi, &regs.rdx,
                                           &regs.r10, &regs.r8,  &regs.r9};
  return *registers[index];
}

// Made anew for each stop. At an exit the call is already done, so the two changing methods do
// nothing there.
class Control final : public SyscallControl {
 public:
  Control(pid_t thread, bool entry) : thread_(thread), entry_(entry) {}

  void FailWith(int error) override {
    if (!entry_) return;
    user_regs_struct regs{};
    ptrace(PTRACE_GETREGS, thread_, nullptr, &regs);
    regs.orig_rax = static_cast<unsigned long long>(-1);  // no such call: nothing is done
    ptrace(PTRACE_SETREGS, thread_, nullptr, &regs);
    // Only noted here. The kernel answers the cancelled call with -ENOSYS, and the loop replaces
    // that with this error at the exit stop.
    failure = error;
  }

  // The hook still sees the original argument at the exit stop, since the loop saved its copy
  // before calling the hook.
  void SetArgument(int index, std::uint64_t value) override {
    if (!entry_ || index < 0 || index > 5) return;
    user_regs_struct regs{};
    ptrace(PTRACE_GETREGS, thread_, nullptr, &regs);
    ArgumentRegister(regs, index) = value;
    ptrace(PTRACE_SETREGS, thread_, nullptr, &regs);
  }

  std::string ReadString(std::uint64_t address) override {
    std::string text;
    char chunk[256];
    while (text.size() < 4095) {
      iovec local{chunk, sizeof chunk};
      iovec remote{reinterpret_cast<void*>(address + text.size()), sizeof chunk};
      const ssize_t got = process_vm_readv(thread_, &local, 1, &remote, 1, 0);
      // An unreadable address ends the text with what was gathered so far, which is empty if the
      // first read fails.
      if (got <= 0) break;
      for (ssize_t i = 0; i < got; ++i) {
        if (chunk[i] == '\0') return text;
        text.push_back(chunk[i]);
      }
    }
    return text;
  }

  int failure = 0;

 private:
  pid_t thread_;
  bool entry_;
};

// What the tracer remembers of a thread between its call's entry and exit.
struct InCall {
  long number = -1;
  std::uint64_t args[6] = {};
  int failure = 0;
};

void SetReturnValue(pid_t thread, std::int64_t value) {
  user_regs_struct regs{};
  ptrace(PTRACE_GETREGS, thread, nullptr, &regs);
  regs.rax = static_cast<unsigned long long>(value);
  ptrace(PTRACE_SETREGS, thread, nullptr, &regs);
}

}  // namespace

// Has to run on the thread that is the child's tracer, as ptrace refuses requests from others.
// cpu_seconds is set only when the loop itself reaps the child.
int TraceUntilEnd(pid_t child, SyscallHook& hook, double& cpu_seconds) {
  int status = 0;
  if (waitpid(child, &status, __WALL) != child || !WIFSTOPPED(status)) return status;
  // TRACESYSGOOD marks system call stops apart from real traps, EXITKILL leaves no child behind if
  // the tracer dies, and TRACECLONE attaches new threads.
  ptrace(PTRACE_SETOPTIONS, child, nullptr,
         PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC);
  ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);

  std::map<pid_t, InCall> in_call;
  // The child's own first SIGSTOP was taken above, so a later one is a real signal and is passed
  // on.
  std::set<pid_t> known{child};
  bool killed = false;
  for (;;) {
    rusage usage{};
    // __WNOTHREAD limits the wait to this thread's own children, so tracers on other threads do
    // not take each other's stops. __WALL includes cloned threads.
    const pid_t thread = wait4(-1, &status, __WALL | __WNOTHREAD, &usage);
    if (thread < 0) {
      if (errno == EINTR) continue;
      return status;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (thread == child) {
        // For example, 1 s 250000 us of user time and 0 s 500000 us of system time give 1.75.
        cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        return status;
      }
      // Forgotten so that a new thread given the same id has its first SIGSTOP swallowed again.
      known.erase(thread);
      continue;
    }
    if (!WIFSTOPPED(status)) continue;
    const int signal = WSTOPSIG(status);
    int deliver = 0;
    // SIGTRAP is 5, so a system call stop shows as 133. After a kill the hook is not called again.
    if (signal == (SIGTRAP | 0x80) && !killed) {
      __ptrace_syscall_info info{};
      ptrace(PTRACE_GET_SYSCALL_INFO, thread, sizeof info, &info);
      InCall& call = in_call[thread];
      SyscallStop stop;
      stop.thread = thread;
      stop.entry = info.op == PTRACE_SYSCALL_INFO_ENTRY;
      if (stop.entry) {
        // A fresh record also drops the failure asked for in the thread's previous call.
        call = InCall{};
        call.number = static_cast<long>(info.entry.nr);
        for (int i = 0; i < 6; ++i) call.args[i] = info.entry.args[i];
      } else if (call.failure != 0) {
        // Done before the hook is called, so that hook and child see the same result:
        // FailWith(EIO) gives -5 to both.
        SetReturnValue(thread, -call.failure);
        info.exit.rval = -call.failure;
      }
      stop.number = call.number;
      for (int i = 0; i < 6; ++i) stop.args[i] = call.args[i];
      stop.result = stop.entry ? 0 : info.exit.rval;
      Control control(thread, stop.entry);
      if (hook.OnSyscall(stop, control) == StopAction::kKill) {
        // Aimed at the whole process, whichever thread stopped. The loop goes on until the child's
        // end is reaped, so the caller gets the status of a killed child.
        kill(child, SIGKILL);
        killed = true;
      }
      if (stop.entry) call.failure = control.failure;
    } else if (signal == SIGTRAP || (status >> 16) != 0) {
      // exec and clone events, and the exec's own trap
    } else if (signal == SIGSTOP && known.insert(thread).second) {
      // a new thread's first stop
    } else {
      // Tracing holds the signal back, so the child gets it only if it is handed over on resuming.
      deliver = signal;
    }
    ptrace(PTRACE_SYSCALL, thread, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
}

std::string PathArgument(const SyscallStop& stop, SyscallControl& control, bool second) {
  const NamedCall* call = Find(stop.number);
  if (call == nullptr) return {};
  const int index = second ? call->second_path_index : call->path_index;
  // The index is tested first because -1 must not reach the array; a null path also gives empty. A
  // relative path is returned as passed, not resolved against its directory descriptor.
  if (index < 0 || stop.args[index] == 0) return {};
  return control.ReadString(stop.args[index]);
}

const char* SyscallName(long number) {
  const NamedCall* call = Find(number);
  // Calls outside the table share one name, so "other" in a report can stand for different calls.
  return call != nullptr ? call->name : "other";
}

}  // namespace faults
