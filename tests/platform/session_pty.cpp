/*
 * Starts a test body in a child on a pseudo-terminal and exchanges lines with it over two pipes.
 * The pipes must exist before the launch, because the child's function uses their descriptors;
 * afterwards each side closes the ends it does not use. Tell writes one line, while NextReport
 * collects bytes in a buffer and hands them out line by line.
 */
#include "tests/platform/session_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace session_test {

namespace {

// The settings a fresh terminal has, with input flow control on as well, so the
// test sees the session switch it off.
void LikeAFreshTerminal(termios& settings) {
  settings.c_iflag |= IXOFF | IXON | ICRNL;
  settings.c_lflag |= ECHO | ICANON | IEXTEN | ISIG;
  settings.c_lflag &= ~static_cast<tcflag_t>(NOFLSH);
}

}  // namespace

ChildPipes::ChildPipes() {
  if (::pipe2(report_, O_CLOEXEC) != 0 || ::pipe2(control_, O_CLOEXEC) != 0) std::abort();
}

ChildPipes::~ChildPipes() {
  // An end already closed holds -1 and is skipped, so no descriptor is closed twice.
  for (int fd : {report_[0], report_[1], control_[0], control_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

testing_support::PtyLaunch PtySession::LaunchFor(const PtyOptions& options,
                                                 const std::function<void(ChildChannel&)>& body) {
  testing_support::PtyLaunch launch;
  launch.rows = options.rows;
  launch.columns = options.columns;
  launch.typed_before_start = options.typed_before_start;
  launch.cursor_reply = options.cursor_reply;
  launch.input = options.input_is_terminal ? testing_support::InputKind::kTerminal
                                           : testing_support::InputKind::kNull;
  launch.settings = LikeAFreshTerminal;
  launch.keep_terminal_open = true;
  // No sound card of the machine running the test is touched, and without TERM the
  // session speaks the built-in profile, the same on every machine.
  launch.environment = {"TGWGUARD_PCM=tgw_test_no_such_pcm", "TERM"};
  // Capturing the arrays this way yields pointers into ChildPipes, so the descriptor numbers are
  // read when the child runs. The child drops its own copy of the control pipe's write end, or
  // Await could not see end of file.
  launch.child = [body, report = report_, control = control_] {
    ::close(report[0]);
    ::close(control[1]);
    ChildChannel channel(report[1], control[0]);
    body(channel);
  };
  return launch;
}

PtySession::PtySession(const PtyOptions& options, const std::function<void(ChildChannel&)>& body)
    : ChildPipes(), PtyProgram(LaunchFor(options, body)) {
  ::close(report_[1]);
  ::close(control_[0]);
  // With the test's copy of the write end closed, NextReport can see end of file once the child
  // has gone.
  report_[1] = control_[0] = -1;
}

void PtySession::Tell(std::string_view line) {
  std::string text(line);
  text += '\n';
  WriteAllTo(control_[1], text);
}

std::optional<std::string> PtySession::NextReport(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The buffer is searched before the clock is checked, so a line already received is returned
    // even with no time left. One read may bring "a\nb\n"; the second line then waits here for the
    // next call.
    const std::size_t end = reports_.find('\n');
    if (end != std::string::npos) {
      std::string line = reports_.substr(0, end);
      reports_.erase(0, end + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd report = {report_[0], POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the deadline check decides whether to
    // give up.
    if (::poll(&report, 1, static_cast<int>(left.count())) <= 0) continue;
    char bytes[256];
    const ssize_t n = ::read(report_[0], bytes, sizeof bytes);
    if (n == 0) return std::nullopt;  // the child has gone
    if (n > 0) reports_.append(bytes, static_cast<std::size_t>(n));
  }
}

}  // namespace session_test
