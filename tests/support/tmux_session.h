// A program run in an 80x25 pane of a private tmux server: keys typed into it, the
// screen read back as code page 437 cells with VGA attributes, a log of every byte
// the program wrote to its terminal, and its exit status (kept by a small runner
// program around it, as tmux does not always learn it).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/tmux_server.h"

namespace testing_support {

using namespace std::chrono_literals;

inline constexpr int kPaneRows = 25;
inline constexpr int kPaneColumns = 80;

struct PaneCell {
  std::string text;       // as tmux holds it, UTF-8; empty for a cell it did not report
  int glyph = ' ';        // the code page 437 byte of the text; -1 when there is none
  int attribute = 0x07;   // VGA: blink 80h, background in bits 4-6, foreground in 0-3
  bool reported = false;  // tmux leaves out the cells past the last one written on a row
};

struct PaneCapture {
  bool valid = false;
  PaneCell cells[kPaneRows][kPaneColumns];
  int cursor_row = 1;  // 1-based
  int cursor_column = 1;
  bool cursor_visible = true;

  // 1-based, as the screens count.
  const PaneCell& At(int row, int column) const { return cells[row - 1][column - 1]; }
  // Code page 437 bytes of `length` cells from (row, column); '?' where a cell has none.
  std::string Text(int row, int column, int length) const;
  std::string Row(int row) const { return Text(row, 1, kPaneColumns); }
  // The rows as text with their attributes, for failure messages.
  std::string Describe() const;
};

// Reads what `capture-pane -p -e -N` printed: one line per row, SGR sequences
// between the characters. False (with `why`) when it is not 25 rows of 80 cells.
bool ParseCapture(std::string_view printed, PaneCapture& out, std::string& why);

// The code page 437 byte shown as this Unicode character, or -1.
int Cp437FromCodePoint(char32_t code_point);

struct SessionOptions {
  // The pane runner: it starts the command as the terminal's foreground process
  // group once the byte log is piped, and records its pid and exit status.
  std::string runner = {};
  std::vector<std::string> command = {};      // run as it stands, without a shell
  std::vector<std::string> environment = {};  // NAME=value, besides LANG=C.UTF-8
  std::string directory = {};                 // working directory; empty: the current one
  std::string term = "tmux-256color";         // TERM inside the pane
};

struct PaneStatus {
  bool known = false;    // tmux or the runner answered
  bool dead = false;     // the command has ended
  int exit_status = -1;  // once dead: its status, or 128 + the signal that ended it
  pid_t pid = 0;         // the command's process; 0 before it started
  bool stopped = false;  // it was stopped (suspended) at some time
};

class TmuxSession {
 public:
  explicit TmuxSession(const SessionOptions& options);
  ~TmuxSession();  // ends the server and with it the pane's program
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Empty while all went well; else what failed, for failure messages.
  const std::string& Error() const { return error_; }

  // Literal text, typed as it stands.
  bool SendText(std::string_view text);
  // A key by its tmux name: Enter, BSpace, C-c, "C-\\", C-z, C-PPage.
  bool SendKey(std::string_view name);

  PaneCapture Capture();
  PaneStatus Status();
  // Everything the program wrote to its terminal so far.
  std::string ByteLog() const;
  std::size_t CountInLog(char byte) const;

  // Poll about every 20 ms until the predicate holds; false on timeout.
  bool WaitFor(const std::function<bool(const PaneCapture&)>& ready, std::chrono::milliseconds timeout = 10s);
  bool WaitForLog(const std::function<bool(std::string_view)>& ready,
                  std::chrono::milliseconds timeout = 10s);
  // Until the program has ended and its status is known.
  bool WaitForEnd(std::chrono::milliseconds timeout = 10s);
  // The capture the last WaitFor looked at.
  const PaneCapture& LastCapture() const { return last_; }

  // Ends the server now, as a terminal that goes away would.
  void KillServer();

 private:
  bool Tmux(const std::vector<std::string>& arguments, std::string* printed = nullptr);
  bool Go();
  std::string Recorded(const char* name) const;

  TmuxServer server_;
  std::string directory_;  // the byte log, the runner's go and records
  std::string log_path_;
  bool server_up_ = false;
  std::string error_;
  PaneCapture last_;
};

}  // namespace testing_support
