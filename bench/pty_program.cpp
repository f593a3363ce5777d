/*
 * Runs a child on a new pseudo-terminal and gathers what it writes. Both waits loop over Pump,
 * which reads the master side, stamps the arrival time and answers cursor questions. Output
 * therefore grows, and questions are answered, only while a caller waits.
 */
#include "bench/pty_program.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace bench {
namespace {

constexpr std::string_view kCursorQuestion = "\033[6n";
constexpr std::string_view kCursorAnswer = "\033[1;1R";

std::size_t Occurrences(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

}  // namespace

PtyProgram::PtyProgram(const std::vector<std::string>& command, const std::string& directory,
                       const std::string& term) {
  Start(
      [&] {
        if (chdir(directory.c_str()) != 0) return;
        std::vector<char*> argv;
        for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
      },
      term);
}

PtyProgram::PtyProgram(const std::function<void()>& child, const std::string& term) { Start(child, term); }

void PtyProgram::Start(const std::function<void()>& child, const std::string& term) {
  winsize size = {};
  size.ws_row = 25;
  size.ws_col = 80;
  started_ = last_output_ = Clock::now();
  // The size goes in with the fork, so the child finds 25 by 80 from its first instruction.
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("TERM", term.c_str(), 1);
    child();
    // Reached when `child` returns, as after a failed chdir or execv. _exit skips the exit
    // handlers and stdio buffers copied from the parent.
    _exit(127);
  }
}

PtyProgram::~PtyProgram() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // Reaps the killed child, which would otherwise stay a zombie.
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtyProgram::Type(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(master_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool PtyProgram::Pump(int timeout_ms) {
  pollfd output = {master_, POLLIN, 0};
  const int ready = poll(&output, 1, timeout_ms);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  char buffer[65536];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  if (got <= 0) return got < 0 && (errno == EINTR || errno == EAGAIN);  // EIO: it has ended
  output_.append(buffer, static_cast<std::size_t>(got));
  last_output_ = Clock::now();
  // Counting over the whole output finds a question split between two reads. With two found and
  // one answered, one more answer goes out.
  for (std::size_t asked = Occurrences(output_, kCursorQuestion); questions_answered_ < asked;
       ++questions_answered_) {
    Type(kCursorAnswer);
  }
  return true;
}

bool PtyProgram::ReadUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Slices of at most 20 ms let `done` be asked again without new output, as a condition on
    // elapsed quiet needs. It gets a last say on timeout or end.
    if (left <= 0 || !Pump(static_cast<int>(std::min<long long>(left, 20)))) return done();
  }
  return true;
}

bool PtyProgram::ReadUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  // Without this mark, a silence from before the call would count as quiet at once.
  const std::size_t before = output_.size();
  return ReadUntil([&] { return output_.size() > before && Clock::now() - last_output_ >= quiet; }, timeout);
}

}  // namespace bench
