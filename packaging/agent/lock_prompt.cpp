#include "packaging/agent/lock_prompt.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace agent {

namespace {

constexpr int kKeyDescriptor = 3;
constexpr int kNotStarted = 127;
// The lock's own statuses for a record it cannot find (2) or read or check (3):
// it can take no entry, however often it is started.
constexpr int kNoRecord = 2;
constexpr int kRecordUnusable = 3;
// How long a lock told to end may take to give the console back.
constexpr int kEndingMillis = 5000;

int PidDescriptor(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool IsVirtualConsole(const char* console) {
  return std::strncmp(console, "/dev/tty", 8) == 0 && console[8] >= '0' && console[8] <= '9';
}

// In the new process: the console as its terminal and the key pipe as descriptor 3.
[[noreturn]] void BecomeLock(const LockSetup& setup, int key_end) {
  ::setsid();
  const int terminal = ::open(setup.console, O_RDWR | O_NOCTTY);
  if (terminal < 0) ::_exit(kNotStarted);
  // Taken from whatever session held it, as a boot prompt must.
  ::ioctl(terminal, TIOCSCTTY, 1);
  // A serial line knows no size: the lock's own screen is 80 by 25.
  winsize size{};
  if (::ioctl(terminal, TIOCGWINSZ, &size) == 0 && size.ws_row == 0 && size.ws_col == 0) {
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(terminal, TIOCSWINSZ, &size);
  }
  ::dup2(terminal, STDIN_FILENO);
  ::dup2(terminal, STDOUT_FILENO);
  ::dup2(terminal, STDERR_FILENO);
  ::dup2(key_end, kKeyDescriptor);
  ::close_range(kKeyDescriptor + 1, ~0u, 0);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  ::setenv("TGWGUARD_KEY_FD", "3", 1);
  // This agent starts the lock again and again on the console: on a pseudo-terminal
  // the lock keeps its wrong entries and halt under the agent's name, not a session's.
  char keeper[24];
  std::snprintf(keeper, sizeof keeper, "%ld", static_cast<long>(::getppid()));
  ::setenv("TGWGUARD_LOOP", keeper, 1);
  // As on the boot's other prompt: a virtual console is the kernel's terminal, a
  // serial line one of the common kind unless the service names its own.
  if (IsVirtualConsole(setup.console)) {
    ::setenv("TERM", "linux", 1);
  } else {
    ::setenv("TERM", "xterm", 0);
  }
  ::setenv("LC_CTYPE", "C.UTF-8", 1);
  ::unsetenv("LC_ALL");
  char* const arguments[] = {const_cast<char*>(setup.program), nullptr};
  ::execv(setup.program, arguments);
  ::_exit(kNotStarted);
}

// Reads what the pipe holds now; false once it has ended.
bool ReadKey(int pipe_end, KeyBytes& key) {
  for (;;) {
    char chunk[128];
    const ssize_t got = ::read(pipe_end, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno == EAGAIN;
    if (got == 0) return false;
    const std::size_t room = sizeof key.bytes - key.length;
    const std::size_t taken = static_cast<std::size_t>(got) < room ? static_cast<std::size_t>(got) : room;
    std::memcpy(key.bytes + key.length, chunk, taken);
    key.length += taken;
    ::explicit_bzero(chunk, sizeof chunk);
  }
}

int WaitStatus(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Ends the lock: SIGTERM, and SIGKILL when it has not ended in time.
void EndLock(pid_t child, int child_end) {
  ::kill(child, SIGTERM);
  pollfd ended{child_end, POLLIN, 0};
  if (::poll(&ended, 1, kEndingMillis) != 1) ::kill(child, SIGKILL);
  WaitStatus(child);
}

// Milliseconds until the request's time passes: -1 for never, 0 when it has.
int MillisLeft(const AskRequest& request) {
  if (request.not_after == 0) return -1;
  const std::uint64_t now = MonotonicMicros();
  if (now >= request.not_after) return 0;
  const std::uint64_t left = (request.not_after - now + 999) / 1000;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// The ask directory changed: whether the request's file is still there.
bool StillAsked(int events, int directory, const char* name) {
  char drained[4096];
  while (::read(events, drained, sizeof drained) > 0) {
  }
  return ::faccessat(directory, name, F_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

KeyBytes::~KeyBytes() { ::explicit_bzero(bytes, sizeof bytes); }

PromptEnd RunLockFor(const LockSetup& setup, int events, int directory, const char* name,
                     const AskRequest& request, KeyBytes& key) {
  key.length = 0;
  if (::access(setup.program, X_OK) != 0) return PromptEnd::kNoLock;
  int key_pipe[2];
  if (::pipe2(key_pipe, O_CLOEXEC) != 0) return PromptEnd::kNoLock;
  const pid_t child = ::fork();
  if (child == 0) BecomeLock(setup, key_pipe[1]);
  ::close(key_pipe[1]);
  if (child < 0) {
    ::close(key_pipe[0]);
    return PromptEnd::kNoLock;
  }
  ::fcntl(key_pipe[0], F_SETFL, O_NONBLOCK);
  const int child_end = PidDescriptor(child);
  if (child_end < 0) {
    // Without a way to see it end, the lock cannot be watched beside the request.
    ::kill(child, SIGKILL);
    WaitStatus(child);
    ::close(key_pipe[0]);
    return PromptEnd::kNoLock;
  }
  const int asker_end = request.pid > 0 ? PidDescriptor(request.pid) : -1;
  bool withdrawn = request.pid > 0 && asker_end < 0 && errno == ESRCH;
  int key_end = key_pipe[0];
  int status = 0;
  bool ended = false;
  while (!withdrawn && !ended) {
    pollfd watched[] = {{key_end, POLLIN, 0}, {child_end, POLLIN, 0}, {events, POLLIN, 0}, {asker_end, POLLIN, 0}};
    const int left = MillisLeft(request);
    const int ready = left == 0 ? 0 : ::poll(watched, 4, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      withdrawn = ready == 0;  // its time has passed
      continue;
    }
    if (watched[0].revents != 0 && !ReadKey(key_end, key)) key_end = -1;
    if (watched[2].revents != 0 && !StillAsked(events, directory, name)) withdrawn = true;
    if (watched[3].revents != 0) withdrawn = true;
    if (watched[1].revents != 0) {
      // What the lock wrote before it ended is all in the pipe.
      if (key_end >= 0) ReadKey(key_end, key);
      status = WaitStatus(child);
      ended = true;
    }
  }
  if (!ended) EndLock(child, child_end);
  ::close(key_pipe[0]);
  ::close(child_end);
  if (asker_end >= 0) ::close(asker_end);
  if (!ended) {
    ::explicit_bzero(key.bytes, sizeof key.bytes);
    key.length = 0;
    return PromptEnd::kWithdrawn;
  }
  if (key.length > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return PromptEnd::kEntry;
  ::explicit_bzero(key.bytes, sizeof key.bytes);
  key.length = 0;
  if (WIFEXITED(status)) {
    for (const int cannot : {kNotStarted, kNoRecord, kRecordUnusable}) {
      if (WEXITSTATUS(status) == cannot) return PromptEnd::kNoLock;
    }
  }
  return PromptEnd::kNoEntry;
}

}  // namespace agent
