/*
 * Runs a program on a pseudo-terminal and lets a test type to it, read its screen and learn how it
 * ended. A supervisor thread forks the child and waits for it or traces it, while a pump thread
 * gathers terminal output and standard error into two buffers. Both publish what they learn under
 * one mutex and notify one condition variable, on which the waiting methods sleep. The constructor
 * returns after the fork, and the destructor kills a child still running and joins both threads
 * before it closes the descriptors.
 */
#include "tests/faults/pty_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace faults {

namespace {

// The environment every child starts from: a UTF-8 locale and a common terminal.
std::vector<std::string> BaseEnvironment(const Launch& launch) {
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "TERM=xterm-256color",
                                          "LANG=C.UTF-8", "HOME=/"};
  // Leak checking cannot run under ptrace, and would report the test's kills.
  std::string sanitizer = "ASAN_OPTIONS=detect_leaks=0";
  if (const char* own = std::getenv("ASAN_OPTIONS")) sanitizer += std::string(":") + own;
  environment.push_back(sanitizer);
  if (const char* own = std::getenv("UBSAN_OPTIONS")) environment.push_back(std::string("UBSAN_OPTIONS=") + own);
  // Extra entries are appended and replace nothing: a second TERM would stand behind the first in
  // the array.
  for (const std::string& extra : launch.environment) environment.push_back(extra);
  return environment;
}

// The pointers lead into the strings themselves, so the vector must stay alive and unchanged until
// exec. The closing null is how execve finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child, between fork and exec: async-signal-safe calls only.
[[noreturn]] void BecomeProgram(const Launch& launch, int slave, int errors, char* const* argv,
                                char* const* envp) {
  // A new session has no controlling terminal yet, which TIOCSCTTY needs before it can make the
  // slave the controlling one.
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  const int null_device = open("/dev/null", O_RDWR);
  int pipe_ends[2] = {-1, -1};
  switch (launch.input) {
    case InputKind::kTerminal: dup2(slave, 0); break;
    case InputKind::kClosed: close(0); break;
    case InputKind::kNull: dup2(null_device, 0); break;
    case InputKind::kPipeAtEnd:
      if (pipe(pipe_ends) == 0) {
        // With the write end closed, a read from descriptor 0 reports end of file at once instead
        // of blocking.
        close(pipe_ends[1]);
        dup2(pipe_ends[0], 0);
      }
      break;
  }
  dup2(launch.output == OutputKind::kTerminal ? slave : null_device, 1);
  dup2(errors, 2);
  if (launch.input == InputKind::kClosed) close(0);
  // Drops everything above standard error, including the inherited master: a copy of it in the
  // child would keep the terminal from hanging up when the test closes its own.
  close_range(3, ~0u, 0);
  if (launch.user) {
    // Groups go first, then the group id, then the user id, because after setuid the process may
    // no longer change the others. The user's number serves as group number too.
    setgroups(0, nullptr);
    if (setgid(*launch.user) != 0 || setuid(*launch.user) != 0) _exit(125);
  }
  if (chdir("/") != 0) _exit(125);
  if (launch.hook != nullptr) {
    // The stop hands control to the tracing parent before execve, so tracing can begin ahead of
    // the program's first instruction.
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
  }
  // There is no search through PATH here, so the program must be given as a path. Status 127 tells
  // of a failed exec, 125 of a failed change of user or directory.
  execve(argv[0], argv, envp);
  _exit(127);
}

double RusageSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

std::string Ending::Describe() const {
  return exited ? "exit status " + std::to_string(status)
                : "signal " + std::to_string(status) + " (" + strsignal(status) + ")";
}

PtyProgram::PtyProgram(const Launch& launch) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(launch.rows);
  size.ws_col = static_cast<unsigned short>(launch.columns);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
  // Taken before the child exists, as the reference for SettingsRestored.
  tcgetattr(master_, &initial_);
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return;
  errors_read_ = pipe_ends[0];
  errors_write_ = pipe_ends[1];
  last_output_ = std::chrono::steady_clock::now();
  // The thread that forks is the one that traces: ptrace binds the child to it.
  supervisor_ = std::thread([this, launch] { Supervise(launch); });
  std::unique_lock lock(mutex_);
  // Once started_ is set, pid_ is valid to read and the supervisor has closed this process's slave
  // end.
  changed_.wait(lock, [this] { return started_; });
  lock.unlock();
  pump_ = std::thread([this] { Pump(); });
}

void PtyProgram::Supervise(const Launch& launch) {
  std::vector<std::string> arguments = {launch.program};
  arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<std::string> environment = BaseEnvironment(launch);
  // Built before the fork, since allocating memory in the child of a process with several threads
  // could deadlock.
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(environment);

  const pid_t pid = fork();
  if (pid == 0) BecomeProgram(launch, slave_, errors_write_, argv.data(), envp.data());
  // While this process held the slave or the pipe's write end, the pump would never see either
  // stream end.
  close(slave_);
  close(errors_write_);
  slave_ = errors_write_ = -1;
  {
    std::lock_guard lock(mutex_);
    pid_ = pid;
    started_ = true;
  }
  changed_.notify_all();
  // A failed fork still releases the constructor, but no ending is ever recorded, so WaitForEnd
  // then runs into its timeout.
  if (pid < 0) return;

  Ending ending;
  int status = 0;
  if (launch.hook != nullptr) {
    status = TraceUntilEnd(pid, *launch.hook, ending.cpu_seconds);
  } else {
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    ending.cpu_seconds = RusageSeconds(usage);
  }
  ending.exited = WIFEXITED(status);
  ending.status = ending.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  {
    std::lock_guard lock(mutex_);
    ending_ = ending;
  }
  changed_.notify_all();
}

void PtyProgram::Pump() {
  char buffer[65536];
  bool terminal_open = true;
  bool errors_open = true;
  // Its destructor reports the pump as done on either way out, the requested stop or the end of
  // both streams.
  struct Done {
    PtyProgram& program;
    ~Done() {
      {
        std::lock_guard lock(program.mutex_);
        program.pump_done_ = true;
      }
      program.changed_.notify_all();
    }
  } done{*this};
  while (terminal_open || errors_open) {
    {
      std::lock_guard lock(mutex_);
      if (pump_stop_) return;
    }
    // poll skips a negative descriptor, so a stream that has ended is left out. The 50 ms limit
    // bounds how long a stop request goes unnoticed.
    pollfd fds[2] = {{terminal_open ? master_ : -1, POLLIN, 0}, {errors_open ? errors_read_ : -1, POLLIN, 0}};
    if (poll(fds, 2, 50) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      // On Linux the master fails with EIO once the last slave is closed, so an error here means
      // the end just as 0 does for the pipe.
      if (got <= 0) {
        (i == 0 ? terminal_open : errors_open) = false;
        continue;
      }
      std::lock_guard lock(mutex_);
      (i == 0 ? output_ : errors_).append(buffer, static_cast<std::size_t>(got));
      if (i == 0) last_output_ = std::chrono::steady_clock::now();
    }
    changed_.notify_all();
  }
}

PtyProgram::~PtyProgram() {
  // The check on pid_ matters: kill with -1 would signal every process the test may reach.
  if (pid_ > 0 && !WaitForEnd(0ms)) {
    kill(pid_, SIGKILL);
  }
  if (supervisor_.joinable()) supervisor_.join();
  {
    std::lock_guard lock(mutex_);
    pump_stop_ = true;
  }
  if (pump_.joinable()) pump_.join();
  for (int fd : {master_, slave_, errors_read_, errors_write_}) {
    if (fd >= 0) close(fd);
  }
}

void PtyProgram::Type(std::string_view bytes) {
  while (!bytes.empty() && master_ >= 0) {
    const ssize_t put = write(master_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EAGAIN) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    if (put <= 0) return;  // the terminal is gone
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

bool PtyProgram::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
  const std::string wanted = VisibleText(text);
  std::unique_lock lock(mutex_);
  // The child's end also wakes the wait, so a program that died early does not cost the full
  // timeout; the search is then repeated to tell the two cases apart.
  return changed_.wait_for(lock, timeout, [&] {
    return VisibleText(output_).find(wanted) != std::string::npos || ending_.has_value();
  }) && VisibleText(output_).find(wanted) != std::string::npos;
}

bool PtyProgram::WaitForBytes(std::string_view bytes, std::size_t from, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Only output from offset `from` on counts. A caller that notes OutputSize() before typing will
  // not match text shown earlier.
  const auto found = [&] { return output_.size() >= from && output_.find(bytes, from) != std::string::npos; };
  return changed_.wait_for(lock, timeout, [&] { return found() || ending_.has_value(); }) && found();
}

void PtyProgram::WaitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto since = std::chrono::steady_clock::now() - last_output_;
    if (since >= quiet) return;
    // Sleeps for what is left of the quiet time: with 200 ms wanted and output 150 ms ago, 50 ms.
    // Output arriving meanwhile moves last_output_, and the loop starts the count again.
    changed_.wait_for(lock, quiet - since);
  }
}

std::string PtyProgram::Output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

std::size_t PtyProgram::OutputSize() const {
  std::lock_guard lock(mutex_);
  return output_.size();
}

std::string PtyProgram::Errors() const {
  std::lock_guard lock(mutex_);
  return errors_;
}

void PtyProgram::HangUp() {
  {
    std::lock_guard lock(mutex_);
    pump_stop_ = true;
  }
  // The pump must be gone before the master closes, as it polls that descriptor. Closing it hangs
  // up the terminal, and standard error is no longer collected from here on.
  if (pump_.joinable()) pump_.join();
  close(master_);
  master_ = -1;
}

void PtyProgram::Resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);  // the child's process group gets SIGWINCH
}

void PtyProgram::Signal(int signal) { kill(pid_, signal); }

std::optional<Ending> PtyProgram::WaitForEnd(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [this] { return ending_.has_value(); });
  // What it wrote last may still be on its way through the terminal.
  if (ending_) changed_.wait_for(lock, 2s, [this] { return pump_done_ || pump_stop_; });
  return ending_;
}

double PtyProgram::CpuSeconds() const {
  std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid_) + "/stat").c_str(), "r");
  if (stat == nullptr) return 0;
  char line[1024] = {};
  const bool read = std::fgets(line, sizeof line, stat) != nullptr;
  std::fclose(stat);
  // The fields after the command's name, which ends with the last ')'.
  const char* rest = read ? std::strrchr(line, ')') : nullptr;
  unsigned long user = 0, system = 0;
  if (rest == nullptr ||
      std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2) {
    return 0;
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool PtyProgram::SettingsRestored(std::string& why) const {
  termios now{};
  if (master_ < 0 || tcgetattr(master_, &now) != 0) {
    why = "the terminal's settings cannot be read";
    return false;
  }
  const bool same = now.c_iflag == initial_.c_iflag && now.c_oflag == initial_.c_oflag &&
                    now.c_lflag == initial_.c_lflag && now.c_cflag == initial_.c_cflag &&
                    std::memcmp(now.c_cc, initial_.c_cc, sizeof now.c_cc) == 0;
  if (!same) {
    // Only two of the compared fields are printed; if both pairs of numbers agree, the difference
    // lies in the output or control flags or the control characters.
    why = "terminal modes differ: lflag " + std::to_string(now.c_lflag) + " (was " +
          std::to_string(initial_.c_lflag) + "), iflag " + std::to_string(now.c_iflag) + " (was " +
          std::to_string(initial_.c_iflag) + ")";
  }
  return same;
}

std::string PtyProgram::Transcript() const {
  std::lock_guard lock(mutex_);
  std::string text = VisibleText(output_);
  // Keeps the last 2000 bytes of the screen, where a failure usually shows.
  if (text.size() > 2000) text = "..." + text.substr(text.size() - 2000);
  return "screen text: " + text + "\nstandard error: " + errors_;
}

}  // namespace faults
