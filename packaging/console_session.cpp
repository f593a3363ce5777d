// tgwguard-console-session PROGRAM [ARGUMENT...]: runs PROGRAM in a session of its
// own whose controlling terminal is the one on standard input, as `setsid --ctty
// --wait` does, and ends with its status (128 + the signal's number when a signal
// ended it). The until-unlocked loop runs each lock on a virtual console this way.
//
// The session's leader is this process, not PROGRAM: when a session leader ends
// with a virtual console as its terminal, the kernel hangs the console up, and a
// hang-up resets the console's modes (echo on). A lock that was killed would leave
// its console showing the keys typed before the next run could turn echo off. This
// leader outlives PROGRAM, gives the terminal up, which hangs nothing up, and only
// then ends.
// Exit status: PROGRAM's; 126 it could not be started, 64 usage.
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kNotStarted = 126;
constexpr int kUsage = 64;
constexpr int kSignalled = 128;

constexpr const char* kName = "tgwguard-console-session";

// What the terminal sends the leader's process group, which PROGRAM shares, and
// the termination a stop of the service sends every process of it: the leader
// must outlive them, PROGRAM gets them as it would without it. Were the leader to
// end first, the console would hang up under PROGRAM while it gives it back.
constexpr int kTerminalSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGTERM};
constexpr int kSignalCount = sizeof kTerminalSignals / sizeof kTerminalSignals[0];

int StatusOf(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return kSignalled + WTERMSIG(wait_status);
  return kNotStarted;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", kName);
    return kUsage;
  }
  // A process group's leader cannot start a session: a child of its own can.
  if (setsid() < 0) {
    const pid_t leader = fork();
    if (leader < 0) return kNotStarted;
    if (leader > 0) {
      int status = 0;
      while (waitpid(leader, &status, 0) < 0 && errno == EINTR) {
      }
      return StatusOf(status);
    }
    if (setsid() < 0) return kNotStarted;
  }
  // Taken from a session that still has it, as setsid --ctty does (as root).
  if (ioctl(STDIN_FILENO, TIOCSCTTY, 1) != 0) {
    std::fprintf(stderr, "%s: no terminal to control: %s\n", kName, std::strerror(errno));
    return kNotStarted;
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction own[kSignalCount];
  for (int i = 0; i < kSignalCount; ++i) sigaction(kTerminalSignals[i], &ignore, &own[i]);
  const pid_t program = fork();
  if (program < 0) return kNotStarted;
  if (program == 0) {
    for (int i = 0; i < kSignalCount; ++i) sigaction(kTerminalSignals[i], &own[i], nullptr);
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "%s: could not start %s: %s\n", kName, argv[1], std::strerror(errno));
    _exit(kNotStarted);
  }
  int status = 0;
  while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  // Gives the terminal up while still alive: no hang-up.
  ioctl(STDIN_FILENO, TIOCNOTTY);
  return StatusOf(status);
}
