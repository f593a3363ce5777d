#include "tests/platform/session_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>


namespace session_test {
namespace {

constexpr std::string_view kCursorRequest = "\033[6n";

void CloseIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The settings a fresh terminal has, with input flow control on as well, so the
// test sees the session switch it off.
void SetInitialSettings(int slave) {
  termios settings{};
  ::tcgetattr(slave, &settings);
  settings.c_iflag |= IXOFF | IXON | ICRNL;
  settings.c_lflag |= ECHO | ICANON | IEXTEN | ISIG;
  settings.c_lflag &= ~static_cast<tcflag_t>(NOFLSH);
  ::tcsetattr(slave, TCSANOW, &settings);
}

[[noreturn]] void RunChild(const PtyOptions& options, int slave, int errors, int report, int control,
                           const std::function<void(ChildChannel&)>& body) {
  ::setsid();
  if (options.input_is_terminal) {
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, STDIN_FILENO);
  } else {
    const int null_input = ::open("/dev/null", O_RDONLY);
    ::dup2(null_input, STDIN_FILENO);
  }
  ::dup2(slave, STDOUT_FILENO);
  ::dup2(errors, STDERR_FILENO);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // No sound card of the machine running the test is touched, and without TERM the
  // session speaks the built-in profile, the same on every machine.
  ::setenv("TGWGUARD_PCM", "tgw_test_no_such_pcm", 1);
  ::unsetenv("TERM");
  ChildChannel channel(report, control);
  body(channel);
  ::_exit(99);  // the body was to end the program itself
}

}  // namespace

PtySession::PtySession(const PtyOptions& options, const std::function<void(ChildChannel&)>& body)
    : cursor_reply_(options.cursor_reply) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
  SetInitialSettings(slave_);
  ::tcgetattr(slave_, &initial_);
  FILE* errors = std::tmpfile();
  errors_fd_ = ::dup(::fileno(errors));
  std::fclose(errors);
  int report[2];
  int control[2];
  if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(control, O_CLOEXEC) != 0) std::abort();
  WriteAllTo(master_, options.typed_before_start);
  std::fflush(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(master_);
    ::close(report[0]);
    ::close(control[1]);
    RunChild(options, slave_, errors_fd_, report[1], control[0], body);
  }
  ::close(report[1]);
  ::close(control[0]);
  report_read_ = report[0];
  control_write_ = control[1];
  pump_ = std::thread([this] { Pump(); });
}

PtySession::~PtySession() {
  if (!ended_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  StopPump();
  CloseIfOpen(master_);
  CloseIfOpen(slave_);
  CloseIfOpen(report_read_);
  CloseIfOpen(control_write_);
  CloseIfOpen(errors_fd_);
}

void PtySession::Pump() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (pump_stop_) return;
    }
    pollfd master = {master_, POLLIN, 0};
    if (::poll(&master, 1, 20) <= 0) continue;
    char bytes[4096];
    const ssize_t n = ::read(master_, bytes, sizeof bytes);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      ::usleep(10'000);  // no slave open at the moment
      continue;
    }
    int requests = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      output_.append(bytes, static_cast<std::size_t>(n));
      for (std::size_t at = output_.find(kCursorRequest, scanned_); at != std::string::npos;
           at = output_.find(kCursorRequest, scanned_)) {
        scanned_ = at + kCursorRequest.size();
        ++requests;
      }
      if (output_.size() >= kCursorRequest.size()) {
        scanned_ = std::max(scanned_, output_.size() - kCursorRequest.size() + 1);
      }
    }
    for (; requests > 0 && cursor_reply_; --requests) WriteAllTo(master_, *cursor_reply_);
  }
}

void PtySession::StopPump() {
  if (!pump_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pump_stop_ = true;
  }
  pump_.join();
}

void PtySession::Type(std::string_view bytes) { WriteAllTo(master_, bytes); }

void PtySession::Tell(std::string_view line) {
  std::string text(line);
  text += '\n';
  WriteAllTo(control_write_, text);
}

std::optional<std::string> PtySession::NextReport(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::size_t end = reports_.find('\n');
    if (end != std::string::npos) {
      std::string line = reports_.substr(0, end);
      reports_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd report = {report_read_, POLLIN, 0};
    if (::poll(&report, 1, static_cast<int>(left.count())) <= 0) continue;
    char bytes[256];
    const ssize_t n = ::read(report_read_, bytes, sizeof bytes);
    if (n == 0) return std::nullopt;  // the child has gone
    if (n > 0) reports_.append(bytes, static_cast<std::size_t>(n));
  }
}

bool PtySession::WaitForOutput(std::string_view bytes, std::size_t from, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (output_.size() > from && output_.find(bytes, from) != std::string::npos) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

std::string PtySession::Output() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return output_;
}

std::size_t PtySession::OutputSize() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return output_.size();
}

std::string PtySession::Errors() const {
  std::string text;
  char bytes[512];
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(errors_fd_, bytes, sizeof bytes, offset);
    if (n <= 0) return text;
    text.append(bytes, static_cast<std::size_t>(n));
    offset += n;
  }
}

termios PtySession::Settings() const {
  termios settings{};
  ::tcgetattr(slave_, &settings);
  return settings;
}

int PtySession::InputStatusFlags() const { return ::fcntl(slave_, F_GETFL); }

int PtySession::InputPending() const {
  int pending = 0;
  ::ioctl(slave_, FIONREAD, &pending);
  return pending;
}

std::chrono::milliseconds PtySession::CpuTime() const {
  std::ifstream file("/proc/" + std::to_string(pid_) + "/stat");
  std::stringstream text;
  text << file.rdbuf();
  const std::string stat = text.str();
  // The fields after the command name: state is the 3rd, user time the 14th.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long long user = 0;
  long long system = 0;
  for (int number = 3; fields >> field; ++number) {
    if (number == 14) user = std::stoll(field);
    if (number == 15) {
      system = std::stoll(field);
      break;
    }
  }
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  return std::chrono::milliseconds((user + system) * 1000 / ticks_per_second);
}

bool PtySession::WaitForPendingSignal(int signal, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const unsigned long long bit = 1ULL << (signal - 1);
  for (;;) {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("ShdPnd:", 0) != 0 && line.rfind("SigPnd:", 0) != 0) continue;
      if ((std::stoull(line.substr(7), nullptr, 16) & bit) != 0) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
}

void PtySession::Resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(master_, TIOCSWINSZ, &size);
}

void PtySession::Signal(int signal) { ::kill(pid_, signal); }

void PtySession::HangUp() {
  StopPump();
  CloseIfOpen(master_);
}

std::optional<Ending> PtySession::WaitForEnd(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Ending ending;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG | WUNTRACED);
    if (done == pid_ && WIFSTOPPED(status)) {
      ending.was_stopped = true;
      ::kill(pid_, SIGCONT);
    } else if (done == pid_) {
      ended_ = true;
      ending.exited = WIFEXITED(status);
      ending.status = ending.exited ? WEXITSTATUS(status) : WTERMSIG(status);
      return ending;
    }
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

bool CursorShownAgain(PtySession& session) {
  if (!session.WaitForOutput("\033[?25l", 0)) return false;
  return session.WaitForOutput("\033[?25h", session.Output().rfind("\033[?25l"));
}

bool SameSettings(const termios& a, const termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag ||
      a.c_lflag != b.c_lflag) {
    return false;
  }
  for (int i = 0; i < NCCS; ++i) {
    if (a.c_cc[i] != b.c_cc[i]) return false;
  }
  return true;
}

}  // namespace session_test
