// A program started on a pseudo-terminal of the test's own: typed input, everything
// it writes, hang-ups, resizes and signals, optionally with its system calls traced.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/faults/syscall_tracer.h"
#include "tests/faults/terminal_text.h"

namespace faults {

using namespace std::chrono_literals;

// How the child's standard input and output are connected.
enum class InputKind { kTerminal, kClosed, kNull, kPipeAtEnd };
enum class OutputKind { kTerminal, kNull };

struct Launch {
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;  // NAME=value, added to a small fixed base
  int rows = 25;
  int columns = 80;
  InputKind input = InputKind::kTerminal;
  OutputKind output = OutputKind::kTerminal;
  std::optional<uid_t> user;     // run as this user and its group (from root)
  SyscallHook* hook = nullptr;   // trace the child's system calls
};

struct Ending {
  bool exited = false;  // else ended by a signal
  int status = 0;       // exit status, or the signal's number
  double cpu_seconds = 0;
  // The status a shell reports: the exit status, or 128 + the signal.
  int ShellStatus() const { return exited ? status : 128 + status; }
  std::string Describe() const;
};

class PtyProgram {
 public:
  explicit PtyProgram(const Launch& launch);
  ~PtyProgram();  // kills the child if it still runs
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  pid_t Pid() const { return pid_; }
  // Writes the bytes to the terminal as a keyboard would send them.
  void Type(std::string_view bytes);
  // Waits until the visible text (escape sequences and blanks removed) holds `text`
  // (blanks in it are ignored too). False on timeout or when the child ended first.
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = 60s);
  // Waits until the raw output holds `bytes` at or after `from`.
  bool WaitForBytes(std::string_view bytes, std::size_t from = 0,
                    std::chrono::milliseconds timeout = 60s);
  // Waits until no output has come for `quiet`.
  void WaitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout = 60s);
  std::string Output() const;  // every byte written to the terminal
  std::size_t OutputSize() const;
  std::string Errors() const;  // standard error

  void HangUp();  // closes the terminal's master side
  void Resize(int rows, int columns);
  void Signal(int signal);
  std::optional<Ending> WaitForEnd(std::chrono::milliseconds timeout = 60s);
  // Processor time the running child has used so far (user and system).
  double CpuSeconds() const;

  // The terminal's settings now equal those it had before the child started.
  bool SettingsRestored(std::string& why) const;
  // Everything the terminal was told so far, for failure messages.
  std::string Transcript() const;

 private:
  void Pump();
  void Supervise(const Launch& launch);

  int master_ = -1;
  int slave_ = -1;
  int errors_read_ = -1;
  int errors_write_ = -1;
  termios initial_{};
  pid_t pid_ = -1;
  std::thread pump_;
  std::thread supervisor_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  std::string errors_;
  std::chrono::steady_clock::time_point last_output_;
  bool started_ = false;
  bool pump_stop_ = false;
  bool pump_done_ = false;  // the terminal and standard error have both closed
  std::optional<Ending> ending_;
};

}  // namespace faults
