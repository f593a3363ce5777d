// A program on an 80x25 pseudo-terminal of the benchmark's own, so that every byte
// it writes can be counted and timed. The terminal answers the cursor position
// question as a real one would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class PtyProgram {
 public:
  // Runs the command in `directory` with LANG=C.UTF-8 and the given TERM.
  PtyProgram(const std::vector<std::string>& command, const std::string& directory, const std::string& term);
  // Runs `child` in the forked process instead, on the same kind of terminal.
  PtyProgram(const std::function<void()>& child, const std::string& term);
  ~PtyProgram();  // kills what still runs
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  void Type(std::string_view bytes);

  // Reads the output until `done` holds; false on timeout or when the program ended.
  bool ReadUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Reads until some output came and then none for `quiet`.
  bool ReadUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout = 15s);

  const std::string& Output() const { return output_; }
  Clock::time_point StartedAt() const { return started_; }
  // When the last byte so far arrived.
  Clock::time_point LastOutputAt() const { return last_output_; }

 private:
  void Start(const std::function<void()>& child, const std::string& term);
  // Reads what is there within `timeout_ms`; false once the terminal is gone.
  bool Pump(int timeout_ms);

  int master_ = -1;
  pid_t pid_ = -1;
  std::string output_;
  std::size_t questions_answered_ = 0;
  Clock::time_point started_;
  Clock::time_point last_output_;
};

}  // namespace bench
