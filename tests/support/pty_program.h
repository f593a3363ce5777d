// A program started on a pseudo-terminal of the test's own, the terminal it would
// find at a console: it answers the cursor position question, keeps every byte
// written to it, and lets the test type, resize, signal and hang up. Every wait has
// a deadline and ends as soon as what it waits for has come.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/terminal_text.h"

namespace testing_support {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How the child's standard input and output are connected.
enum class InputKind { kTerminal, kClosed, kNull, kPipeAtEnd };
enum class OutputKind { kTerminal, kNull };

// Takes over a child that called PTRACE_TRACEME and stopped itself before its
// exec; returns its wait status once it has ended.
using Tracer = std::function<int(pid_t child, double& cpu_seconds)>;

struct PtyLaunch {
  // The program and its arguments; or, when `child` is given, that runs in the
  // forked process instead and must end it.
  std::vector<std::string> command;
  std::function<void()> child;
  // Over a small fixed base (PATH, TERM=xterm-256color, LANG=C.UTF-8, HOME, the
  // sanitizer's options): "NAME=value" sets a variable, a bare "NAME" removes it.
  std::vector<std::string> environment;
  std::string directory = "/";
  int rows = 25;
  int columns = 80;
  InputKind input = InputKind::kTerminal;
  OutputKind output = OutputKind::kTerminal;
  std::optional<uid_t> user;  // run as this user and its group (from root)
  // Sent to each cursor position question; none: the terminal never answers.
  std::optional<std::string> cursor_reply = "\033[1;1R";
  // Typed before the child starts, as keys pressed while the machine boots.
  std::string typed_before_start;
  // Changes the terminal's settings before the child starts.
  std::function<void(termios&)> settings;
  // The test keeps its own end of the terminal open, as the shell the program was
  // started from does, so that the state they share can be looked at.
  bool keep_terminal_open = false;
  Tracer tracer;
};

struct Ending {
  bool exited = false;  // else ended by a signal
  int status = 0;       // exit status, or the signal's number
  bool was_stopped = false;  // it stopped on the way, and was continued
  double cpu_seconds = 0;
  // The status a shell reports: the exit status, or 128 + the signal.
  int ShellStatus() const { return exited ? status : 128 + status; }
  std::string Describe() const;
};

class PtyProgram {
 public:
  explicit PtyProgram(const PtyLaunch& launch);
  ~PtyProgram();  // kills the child if it still runs
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Writes the bytes to the terminal as a keyboard would send them.
  void Type(std::string_view bytes);

  // Each wait is false when its deadline passed, or when the child has ended and all
  // it wrote has been read, without what was waited for.
  // The visible text (escape sequences and blanks removed) holds `text`, whose
  // blanks are ignored too.
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = 60s);
  // The output holds `bytes` at or after `from`.
  bool WaitForBytes(std::string_view bytes, std::size_t from = 0, std::chrono::milliseconds timeout = 60s);
  // `done` holds for the output so far (asked again as output comes, and now and
  // then, so it may look at other things too).
  bool WaitFor(const std::function<bool(const std::string& output)>& done,
               std::chrono::milliseconds timeout = 60s);
  // No output has come for `quiet`.
  bool WaitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout = 60s);
  // What the keys typed so far change is drawn: every typed byte has been read (with
  // keep_terminal_open) and nothing but bells came for `quiet`. Bells a flood of
  // keys ran up are sounded at their own pace while keys go on being read, so
  // waiting for them to end as well would wait for nothing the next key needs.
  bool WaitForDrawn(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout = 60s);
  // The output has grown past `mark`, and then none came for `quiet`.
  bool WaitForQuietAfter(std::size_t mark, std::chrono::milliseconds quiet,
                         std::chrono::milliseconds timeout = 60s);

  std::string Output() const;  // every byte written to the terminal
  std::size_t OutputSize() const;
  std::string Errors() const;  // standard error
  // The visible text and standard error, for failure messages.
  std::string Transcript() const;
  Clock::time_point StartedAt() const { return started_at_; }
  Clock::time_point LastOutputAt() const;

  void HangUp();  // closes the master side, as a modem dropping the line
  void Resize(int rows, int columns);  // the child's process group gets SIGWINCH
  void Signal(int signal);
  std::optional<Ending> WaitForEnd(std::chrono::milliseconds timeout = 60s);

  // Processor time the running child has used so far (user and system).
  double CpuSeconds() const;
  // Waits until `signal` is pending for the child, held back by its signal mask.
  bool WaitForPendingSignal(int signal, std::chrono::milliseconds timeout = 10s) const;

  // The terminal's settings now, and as they were before the child started.
  termios Settings() const;
  const termios& InitialSettings() const { return initial_; }
  // The settings now equal those before the start; `why` says how they differ.
  bool SettingsRestored(std::string& why) const;
  // With keep_terminal_open: the file status flags of the open terminal the child
  // shares with the test, and the bytes typed that nobody has read yet.
  int InputStatusFlags() const;
  int InputPending() const;

 private:
  void Supervise(const PtyLaunch& launch);
  void Pump();
  void StopPump();
  void AnswerCursorQuestions(std::size_t& scanned, int& questions);
  // Waits under `lock` until `done` or until nothing more can come.
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout,
                 const std::function<bool()>& done);

  int master_ = -1;
  int slave_ = -1;
  int errors_ = -1;     // standard error, a file of its own that never fills
  int wake_read_ = -1;  // wakes the pump to stop
  int wake_write_ = -1;
  termios initial_{};
  std::optional<std::string> cursor_reply_;
  pid_t pid_ = -1;
  Clock::time_point started_at_;
  std::thread supervisor_;
  std::thread pump_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  Clock::time_point last_output_;
  Clock::time_point last_drawn_;  // the last output that held more than bells
  bool started_ = false;
  bool drained_ = false;  // the child has ended and its last output was read
  std::optional<Ending> ending_;
};

// Waits until the terminal was given its cursor back after it was last hidden.
bool CursorShownAgain(PtyProgram& program);

// Whether two settings agree in every flag and control character.
bool SameSettings(const termios& a, const termios& b);

}  // namespace testing_support
