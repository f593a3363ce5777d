/*
 * Runs a program on a pseudo-terminal and lets a test type to it, watch its output and learn how
 * it ended. Two threads serve each object: the supervisor forks the child and waits for its end,
 * and the pump reads the terminal into output_ and answers cursor questions. Both report under
 * mutex_ and signal changed_, on which the Wait methods sleep. drained_ means that no more output
 * will be added; it is what lets a wait give up before its deadline.
 */
#include "tests/support/pty_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tests/support/pty_child.h"

namespace testing_support {

namespace {

constexpr std::string_view kCursorQuestion = "\033[6n";
// How long the pump waits for output before it looks again whether it should stop.
constexpr int kPumpPollMs = 20;

// Repeats after short writes and interrupted calls. A descriptor of -1, as master_ is after
// HangUp, makes it do nothing.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty() && fd >= 0) {
    const ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;  // the terminal is gone
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

// User plus system time: 1.25 s and 0.5 s give 1.75.
double RusageSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Waits for the child's end, continuing it whenever it stops.
int WaitForChild(pid_t pid, bool& was_stopped, double& cpu_seconds) {
  for (;;) {
    int status = 0;
    rusage usage{};
    // WUNTRACED makes stops show up here too; without it a stopped child would never be continued
    // and this wait would not end.
    const pid_t done = wait4(pid, &status, WUNTRACED, &usage);
    if (done < 0 && errno == EINTR) continue;
    if (done == pid && WIFSTOPPED(status)) {
      was_stopped = true;
      kill(pid, SIGCONT);
      continue;
    }
    cpu_seconds = RusageSeconds(usage);
    return status;
  }
}

}  // namespace

std::string Ending::Describe() const {
  return exited ? "exit status " + std::to_string(status)
                : "signal " + std::to_string(status) + " (" + strsignal(status) + ")";
}

PtyProgram::PtyProgram(const PtyLaunch& launch) : cursor_reply_(launch.cursor_reply) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(launch.rows);
  size.ws_col = static_cast<unsigned short>(launch.columns);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
  if (launch.settings) {
    termios settings{};
    tcgetattr(slave_, &settings);
    launch.settings(settings);
    tcsetattr(slave_, TCSANOW, &settings);
  }
  // Taken after the launch's own settings and before the child exists, so it is the state the
  // child starts from.
  tcgetattr(slave_, &initial_);
  // Standard error goes to an unnamed file, not a pipe, so the child's writes do not wait for a
  // reader.
  std::FILE* errors = std::tmpfile();
  int wake[2];
  if (errors == nullptr || pipe2(wake, O_CLOEXEC) != 0) std::abort();
  errors_ = dup(fileno(errors));
  std::fclose(errors);
  wake_read_ = wake[0];
  wake_write_ = wake[1];
  // Comes after the settings, as the terminal treats typed bytes by those in force when they
  // arrive.
  WriteAll(master_, launch.typed_before_start);
  std::fflush(nullptr);  // nothing buffered is written twice, by the child as well
  started_at_ = last_output_ = last_drawn_ = Clock::now();
  // The thread that forks is the one a tracer must trace from: ptrace binds the
  // child to it. It waits for the end as well.
  supervisor_ = std::thread([this, launch] { Supervise(launch); });
  std::unique_lock lock(mutex_);
  // The child inherits slave_ through the fork, so it may be closed here only once the fork is
  // done. Closing it lets the pump's read fail when the child's side is gone.
  changed_.wait(lock, [this] { return started_; });
  lock.unlock();
  if (!launch.keep_terminal_open) {
    close(slave_);
    slave_ = -1;
  }
  pump_ = std::thread([this] { Pump(); });
}

void PtyProgram::Supervise(const PtyLaunch& launch) {
  // All strings and pointer arrays are built before the fork: in the child of a process with
  // several threads, allocating could hang on a lock another thread held.
  std::vector<std::string> arguments = launch.command;
  std::vector<std::string> environment = ChildEnvironment(launch.environment);
  std::vector<char*> argv = PointersTo(arguments);
  std::vector<char*> envp = PointersTo(environment);

  const pid_t pid = fork();
  if (pid == 0) BecomeChild(launch, slave_, master_, errors_, argv.data(), envp.data());
  {
    std::lock_guard lock(mutex_);
    pid_ = pid;
    // Set even when the fork failed, or the constructor would wait forever.
    started_ = true;
  }
  changed_.notify_all();
  if (pid < 0) return;

  Ending ending;
  // A tracer takes over the waiting, so it must return a raw wait status, which is decoded just
  // below.
  const int status = launch.tracer ? launch.tracer(pid, ending.cpu_seconds)
                                   : WaitForChild(pid, ending.was_stopped, ending.cpu_seconds);
  ending.exited = WIFEXITED(status);
  ending.status = ending.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  {
    std::lock_guard lock(mutex_);
    ending_ = ending;
  }
  changed_.notify_all();
}

void PtyProgram::Pump() {
  std::size_t scanned = 0;  // output searched for cursor questions so far
  char buffer[65536];
  for (;;) {
    bool ended_before = false;
    {
      // Looked up before the poll, not after it: a child could write and end between an empty poll
      // and the look, and its last output would be missed.
      std::lock_guard lock(mutex_);
      ended_before = ending_.has_value();
    }
    pollfd watched[2] = {{master_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    const int ready = poll(watched, 2, kPumpPollMs);
    if (ready < 0 && errno == EINTR) continue;
    if (watched[1].revents != 0) return;  // told to stop
    if (ready == 0) {
      // Everything the child wrote before it ended would have been here by now.
      if (ended_before) {
        {
          std::lock_guard lock(mutex_);
          drained_ = true;
        }
        changed_.notify_all();
      }
      continue;
    }
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;  // no one holds the terminal any more
    int questions = 0;
    {
      std::lock_guard lock(mutex_);
      output_.append(buffer, static_cast<std::size_t>(got));
      last_output_ = Clock::now();
      // A read of nothing but bells moves last_output_ but not last_drawn_, so WaitForDrawn is not
      // held up by beeping.
      if (std::find_if(buffer, buffer + got, [](char c) { return c != '\a'; }) != buffer + got) {
        last_drawn_ = last_output_;
      }
      AnswerCursorQuestions(scanned, questions);
    }
    // Written outside the lock, since a write to a full terminal can block and would hold up every
    // waiting method.
    for (; questions > 0 && cursor_reply_; --questions) WriteAll(master_, *cursor_reply_);
    changed_.notify_all();
  }
  // The terminal is closed: once the child has ended, nothing more can come.
  for (std::unique_lock lock(mutex_);;) {
    if (ending_) {
      drained_ = true;
      break;
    }
    // Releases the lock while it sleeps, so that the supervisor can store the ending.
    changed_.wait_for(lock, std::chrono::milliseconds(kPumpPollMs));
    pollfd wake = {wake_read_, POLLIN, 0};
    if (poll(&wake, 1, 0) == 1) return;
  }
  changed_.notify_all();
}

// Counts the questions that came since the last look; one may have been cut in two
// by the reads.
void PtyProgram::AnswerCursorQuestions(std::size_t& scanned, int& questions) {
  for (std::size_t at = output_.find(kCursorQuestion, scanned); at != std::string::npos;
       at = output_.find(kCursorQuestion, scanned)) {
    scanned = at + kCursorQuestion.size();
    ++questions;
  }
  if (output_.size() >= kCursorQuestion.size()) {
    // Leaves the last 3 bytes to be searched again, as they may begin a 4-byte question. With 10
    // bytes and no match, scanned becomes 7; after a match ending at 10, max keeps it at 10, so no
    // question counts twice.
    scanned = std::max(scanned, output_.size() - kCursorQuestion.size() + 1);
  }
}

void PtyProgram::StopPump() {
  // HangUp may have stopped the pump already; the destructor's call then does nothing.
  if (!pump_.joinable()) return;
  // The byte is never read, so the pipe stays readable and either of the pump's loops sees it.
  WriteAll(wake_write_, "x");
  pump_.join();
}

PtyProgram::~PtyProgram() {
  if (pid_ > 0 && !WaitForEnd(0ms)) kill(pid_, SIGKILL);
  // The order matters: the supervisor returns once the child has ended, and the descriptors are
  // closed only after both threads that use them are gone.
  if (supervisor_.joinable()) supervisor_.join();
  StopPump();
  for (int fd : {master_, slave_, errors_, wake_read_, wake_write_}) {
    if (fd >= 0) close(fd);
  }
}

void PtyProgram::Type(std::string_view bytes) { WriteAll(master_, bytes); }

bool PtyProgram::WaitUntil(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout,
                           const std::function<bool()>& done) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    // After drained_ or the deadline `done` gets one last look. A quiet period is not sat out
    // then: if 200 ms are asked and the output ended 50 ms ago, the answer is false.
    if (drained_ || Clock::now() >= deadline) return done();
    // Woken by output or the end; the slice lets `done` look at other things too.
    changed_.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(kPumpPollMs)));
  }
  return true;
}

bool PtyProgram::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
  // The text and the whole output go through the same conversion; text that came before the call
  // counts as well.
  const std::string wanted = VisibleText(text);
  std::unique_lock lock(mutex_);
  return WaitUntil(lock, timeout, [&] { return VisibleText(output_).find(wanted) != std::string::npos; });
}

bool PtyProgram::WaitForBytes(std::string_view bytes, std::size_t from, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return WaitUntil(lock, timeout,
                   [&] { return output_.size() >= from && output_.find(bytes, from) != std::string::npos; });
}

bool PtyProgram::WaitFor(const std::function<bool(const std::string& output)>& done,
                         std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // `done` runs with mutex_ held, so it must use its argument and not call Output() or other
  // methods that lock.
  return WaitUntil(lock, timeout, [&] { return done(output_); });
}

bool PtyProgram::WaitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return WaitUntil(lock, timeout, [&] { return Clock::now() - last_output_ >= quiet; });
}

bool PtyProgram::WaitForDrawn(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return WaitUntil(lock, timeout, [&] { return InputPending() == 0 && Clock::now() - last_drawn_ >= quiet; });
}

bool PtyProgram::WaitForQuietAfter(std::size_t mark, std::chrono::milliseconds quiet,
                                   std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return WaitUntil(lock, timeout,
                   [&] { return output_.size() > mark && Clock::now() - last_output_ >= quiet; });
}

std::string PtyProgram::Output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

std::size_t PtyProgram::OutputSize() const {
  std::lock_guard lock(mutex_);
  return output_.size();
}

Clock::time_point PtyProgram::LastOutputAt() const {
  std::lock_guard lock(mutex_);
  return last_output_;
}

std::string PtyProgram::Errors() const {
  std::string text;
  char bytes[4096];
  for (off_t offset = 0;;) {
    // pread leaves the file offset alone; the child shares it, and moving it would misplace its
    // next message.
    const ssize_t n = pread(errors_, bytes, sizeof bytes, offset);
    if (n <= 0) return text;
    text.append(bytes, static_cast<std::size_t>(n));
    offset += n;
  }
}

std::string PtyProgram::Transcript() const {
  const std::string output = Output();
  std::string text = VisibleText(output);
  if (text.size() > 2000) text = "..." + text.substr(text.size() - 2000);
  return "screen text (of " + std::to_string(output.size()) + " bytes written): " + text +
         "\nstandard error: " + Errors();
}

void PtyProgram::HangUp() {
  // The pump must be gone before master_ is closed, or it could poll a descriptor number that is
  // in use for something else.
  StopPump();
  close(master_);
  master_ = -1;
  std::lock_guard lock(mutex_);
  drained_ = true;  // nothing more can be read
}

void PtyProgram::Resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // The kernel tells the terminal's foreground process group of a changed size with SIGWINCH.
  ioctl(master_, TIOCSWINSZ, &size);
}

void PtyProgram::Signal(int signal) { kill(pid_, signal); }

std::optional<Ending> PtyProgram::WaitForEnd(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Empty on a timeout. Once the end is known, up to 2 s more may pass until the pump has read the
  // rest.
  changed_.wait_for(lock, timeout, [this] { return ending_.has_value(); });
  // What it wrote last may still be on its way through the terminal.
  if (ending_ && pump_.joinable()) changed_.wait_for(lock, 2s, [this] { return drained_; });
  return ending_;
}

}  // namespace testing_support
