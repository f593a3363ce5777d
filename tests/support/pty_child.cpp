#include "tests/support/pty_child.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace testing_support {

namespace {

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Standard input as the launch asks; the terminal itself is `slave`.
void ConnectInput(InputKind input, int slave, int null_device) {
  switch (input) {
    case InputKind::kTerminal: dup2(slave, STDIN_FILENO); break;
    case InputKind::kClosed: close(STDIN_FILENO); break;
    case InputKind::kNull: dup2(null_device, STDIN_FILENO); break;
    case InputKind::kPipeAtEnd: {
      int pipe_ends[2] = {-1, -1};
      if (pipe(pipe_ends) == 0) {  // a pipe whose writer is gone reads as the end at once
        close(pipe_ends[1]);
        dup2(pipe_ends[0], STDIN_FILENO);
      }
      break;
    }
  }
}

}  // namespace

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
  // The same on every machine: a UTF-8 locale and a common terminal.
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "TERM=xterm-256color", "LANG=C.UTF-8",
                                          "HOME=/"};
  // Leak checking cannot run under ptrace, and would report the test's kills.
  std::string sanitizer = "ASAN_OPTIONS=detect_leaks=0";
  if (const char* own = std::getenv("ASAN_OPTIONS")) sanitizer += std::string(":") + own;
  environment.push_back(sanitizer);
  if (const char* own = std::getenv("UBSAN_OPTIONS")) environment.push_back(std::string("UBSAN_OPTIONS=") + own);
  for (const std::string& change : changes) {
    const std::string name = NameOf(change);
    std::erase_if(environment, [&](const std::string& entry) { return NameOf(entry) == name; });
    if (change.find('=') != std::string::npos) environment.push_back(change);
  }
  return environment;
}

std::vector<char*> PointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

void BecomeChild(const PtyLaunch& launch, int slave, int master, int errors, char* const* argv, char** envp) {
  setsid();
  if (launch.input == InputKind::kTerminal || launch.output == OutputKind::kTerminal) {
    ioctl(slave, TIOCSCTTY, 0);
  }
  const int null_device = open("/dev/null", O_RDWR);
  ConnectInput(launch.input, slave, null_device);
  dup2(launch.output == OutputKind::kTerminal ? slave : null_device, STDOUT_FILENO);
  dup2(errors, STDERR_FILENO);
  // The thread that forked may hold signals back; a program starts with none held.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (launch.user) {
    setgroups(0, nullptr);
    if (setgid(*launch.user) != 0 || setuid(*launch.user) != 0) _exit(125);
  }
  if (chdir(launch.directory.c_str()) != 0) _exit(125);
  if (launch.child) {
    close(master);
    for (int fd : {slave, errors, null_device}) {
      if (fd > STDERR_FILENO) close(fd);
    }
    environ = envp;
    launch.child();
    _exit(99);  // the child was to end the process itself
  }
  close_range(3, ~0u, 0);
  if (launch.tracer) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
  }
  execve(argv[0], argv, envp);
  // Why, on the test's standard error: a failed start must not pass for the
  // program's own status 127. strerrordesc_np reads a table, safe after a fork.
  const char* why = strerrordesc_np(errno);
  for (const char* part : {"could not start ", static_cast<const char*>(argv[0]), ": ", why ? why : "?", "\n"}) {
    (void)!write(STDERR_FILENO, part, std::strlen(part));
  }
  _exit(127);
}

}  // namespace testing_support
