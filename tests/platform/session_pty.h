// A child process of the test on a pseudo-terminal of the test's own: the child
// runs a piece of test code against the real terminal session and reports back
// lines of text; the test types, resizes, signals and hangs up like a user would.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "tests/platform/session_child.h"

namespace session_test {

using namespace std::chrono_literals;

struct PtyOptions {
  int rows = 25;
  int columns = 80;
  // Typed before the child starts, as keys pressed while the machine boots.
  std::string typed_before_start;
  // Sent to each cursor position request; none: the terminal never answers.
  std::optional<std::string> cursor_reply = "\033[1;1R";
  bool input_is_terminal = true;  // false: standard input is /dev/null
};

struct Ending {
  bool exited = false;  // else ended by a signal
  int status = 0;       // exit status, or the signal's number
  bool was_stopped = false;
};

class PtySession {
 public:
  // `body` runs in the child and must end it (the session's EndProgram does).
  PtySession(const PtyOptions& options, const std::function<void(ChildChannel&)>& body);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  pid_t Pid() const { return pid_; }
  void Type(std::string_view bytes);
  void Tell(std::string_view line);
  // The child's next reported line; none when it said nothing in time.
  std::optional<std::string> NextReport(std::chrono::milliseconds timeout = 10s);
  // Waits until the terminal output from `from` on holds `bytes`.
  bool WaitForOutput(std::string_view bytes, std::size_t from, std::chrono::milliseconds timeout = 10s);
  std::string Output() const;
  std::size_t OutputSize() const;
  std::string Errors() const;  // what the child wrote to standard error

  // The terminal's settings now, and as they were before the child started.
  termios Settings() const;
  const termios& InitialSettings() const { return initial_; }
  // File status flags of the open terminal the child shares with its parent shell.
  int InputStatusFlags() const;
  // Bytes typed that nobody has read yet.
  int InputPending() const;
  // Processor time the child has used so far (user and system).
  std::chrono::milliseconds CpuTime() const;

  // Waits until `signal` is pending for the child, held back by its signal mask.
  bool WaitForPendingSignal(int signal, std::chrono::milliseconds timeout = 10s) const;

  void Resize(int rows, int columns);
  void Signal(int signal);
  void HangUp();  // closes the master side, as a modem dropping the line
  std::optional<Ending> WaitForEnd(std::chrono::milliseconds timeout = 10s);

 private:
  void Pump();
  void StopPump();

  int master_ = -1;
  int slave_ = -1;
  int report_read_ = -1;
  int control_write_ = -1;
  int errors_fd_ = -1;
  termios initial_{};
  pid_t pid_ = -1;
  std::optional<std::string> cursor_reply_;
  std::thread pump_;
  bool pump_stop_ = false;
  mutable std::mutex mutex_;
  std::string output_;
  std::size_t scanned_ = 0;  // output searched for cursor requests so far
  std::string reports_;      // reported bytes not yet taken as lines
  bool ended_ = false;
};

// Waits until the terminal was given its cursor back after it was last hidden.
bool CursorShownAgain(PtySession& session);

// Whether two settings agree in every flag and control character.
bool SameSettings(const termios& a, const termios& b);

}  // namespace session_test
