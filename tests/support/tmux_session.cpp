// The tmux side of the harness: a server of our own per session, driven through the
// tmux command line.
#include "tests/support/tmux_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/program_file.h"

namespace testing_support {
namespace {

constexpr const char* kTarget = "tgw";
constexpr auto kStartTimeout = 10s;
constexpr auto kPollInterval = 20ms;

std::string MakeLogDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tgw-pane-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real name.
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// Newlines are dropped and neighbouring separators give empty parts: "12 3 1\n" gives 12, 3 and 1.
// Empty text gives one empty part, not none.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else if (c != '\n') {
      parts.back() += c;
    }
  }
  return parts;
}

}  // namespace

// Prepares the directory, log and FIFO before tmux starts, because the runner is given the
// directory as its argument. Any failing step leaves its reason in error_ and skips the rest.
TmuxSession::TmuxSession(const SessionOptions& options) {
  directory_ = MakeLogDirectory();
  if (directory_.empty()) {
    error_ = "no directory for the byte log";
    return;
  }
  log_path_ = directory_ + "/pane.log";
  std::ofstream(log_path_).close();
  if (options.runner.empty() || mkfifo((directory_ + "/go").c_str(), 0600) != 0) {
    error_ = "no pane runner, or no FIFO for its go";
    return;
  }

  // One tmux call with several commands: the options are in place before new-session creates the
  // pane they are meant for.
  std::vector<std::string> start = {
      "start-server", ";", "set", "-g", "status", "off", ";", "set", "-g", "remain-on-exit", "on", ";",
      // No "Pane is dead" line: it would scroll the screen the program left.
      "set", "-g", "remain-on-exit-format", "", ";", "set", "-g", "default-terminal", options.term, ";",
      "new-session", "-d", "-s", kTarget, "-x", "80", "-y", "25"};
  if (!options.directory.empty()) start.insert(start.end(), {"-c", options.directory});
  for (const std::string& variable : options.environment) start.insert(start.end(), {"-e", variable});
  start.insert(start.end(), {options.runner, directory_});
  start.insert(start.end(), options.command.begin(), options.command.end());
  if (!Tmux(start)) return;
  server_up_ = true;

  std::string size;
  if (!Tmux({"display", "-p", "-t", kTarget, "#{pane_width}x#{pane_height}"}, &size)) return;
  // The printed size ends in a newline, so the comparison includes it.
  if (size != "80x25\n") {
    error_ = "the pane is " + size + ", not 80x25";
    return;
  }
  // The log is piped before the program starts, so it holds every byte.
  if (!Tmux({"pipe-pane", "-o", "-t", kTarget, "exec cat >> '" + log_path_ + "'"})) return;
  if (!Go()) error_ += "the pane runner did not start";
}

// Opens the runner's FIFO once the runner waits on it (no reader yet: ENXIO).
bool TmuxSession::Go() {
  const std::string path = directory_ + "/go";
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  for (;;) {
    // Non-blocking, so a runner that never opens its end costs the timeout instead of a hang. Any
    // failure to open is retried, not just ENXIO.
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      const bool written = write(fd, "g", 1) == 1;
      close(fd);
      return written;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

// Gives the first line of a file in the session's directory. A missing file reads as empty, which
// Status takes as "not recorded yet".
std::string TmuxSession::Recorded(const char* name) const {
  std::ifstream in(directory_ + "/" + name);
  std::string text;
  std::getline(in, text);
  return text;
}

TmuxSession::~TmuxSession() {
  // The server goes first, since the log's cat and the runner work in this directory.
  KillServer();
  if (!directory_.empty()) {
    // The overload with an error code does not throw on a failed removal, which matters in a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

// Hands over the output even when the command failed. Errors are appended, so error_ gathers those
// of the whole session; arguments must not be empty.
bool TmuxSession::Tmux(const std::vector<std::string>& arguments, std::string* printed) {
  const ToolRun run = server_.Run(arguments);
  if (printed != nullptr) *printed = run.out;
  if (run.status != 0) {
    error_ += "tmux " + arguments.front() + " failed (" + std::to_string(run.status) + "): " + run.err;
    return false;
  }
  return true;
}

bool TmuxSession::SendText(std::string_view text) {
  // -l types the text literally, so "Enter" sends five letters, and -- lets it begin with a dash.
  return Tmux({"send-keys", "-t", kTarget, "-l", "--", std::string(text)});
}

bool TmuxSession::SendKey(std::string_view name) {
  // Without -l tmux looks the name up, so "Enter" presses the key.
  return Tmux({"send-keys", "-t", kTarget, std::string(name)});
}

PaneCapture TmuxSession::Capture() {
  PaneCapture capture;
  std::string printed;
  // Cells and cursor are asked for in one call, to keep them from drifting apart between two. -N
  // keeps trailing blanks, -e the colours.
  if (!server_up_ || !Tmux({"capture-pane", "-p", "-e", "-N", "-t", kTarget, ";", "display", "-p", "-t",
                            kTarget, "#{cursor_x} #{cursor_y} #{cursor_flag}"},
                           &printed)) {
    return capture;
  }
  // The last line is the cursor's; the 25 rows come before it.
  if (printed.empty() || printed.back() != '\n') return capture;
  // The search starts before the final newline, so it finds the one that ends row 25.
  const std::size_t info = printed.rfind('\n', printed.size() - 2);
  if (info == std::string::npos) return capture;
  std::string why;
  if (!ParseCapture(std::string_view(printed).substr(0, info + 1), capture, why)) {
    error_ += "capture: " + why + "\n";
    return capture;
  }
  const std::vector<std::string> cursor = Split(printed.substr(info + 1), ' ');
  if (cursor.size() != 3) {
    // ParseCapture has already marked the capture valid, so that must be taken back.
    capture.valid = false;
    return capture;
  }
  // tmux counts from 0: "12 3 1" means column 13, row 4, cursor shown.
  capture.cursor_column = std::atoi(cursor[0].c_str()) + 1;
  capture.cursor_row = std::atoi(cursor[1].c_str()) + 1;
  capture.cursor_visible = cursor[2] == "1";
  return capture;
}

// Prefers the runner's recorded exit status and asks tmux only while there is none. The pid is 0
// until it has been recorded.
PaneStatus TmuxSession::Status() {
  PaneStatus status;
  const std::string pid = Recorded("pid");
  const std::string exit_status = Recorded("status");
  status.pid = static_cast<pid_t>(std::atoi(pid.c_str()));
  status.stopped = !Recorded("stopped").empty();
  if (!exit_status.empty()) {
    status.known = status.dead = true;
    status.exit_status = std::atoi(exit_status.c_str());
    return status;
  }
  // No status yet: the runner may still be gone, when the terminal went first.
  std::string printed;
  if (server_up_ && Tmux({"display", "-p", "-t", kTarget, "#{pane_dead}"}, &printed)) {
    // Known means that tmux answered; if the command fails, the pane counts as neither alive nor
    // dead.
    status.known = true;
    status.dead = printed == "1\n";
  }
  return status;
}

std::string TmuxSession::ByteLog() const { return ReadWholeFile(log_path_); }

std::size_t TmuxSession::CountInLog(char byte) const {
  const std::string log = ByteLog();
  return static_cast<std::size_t>(std::count(log.begin(), log.end(), byte));
}

// Polls until ready accepts a valid capture; invalid ones never reach it. At least one capture is
// made even with a zero timeout, and last_ keeps the latest one after a failure too.
bool TmuxSession::WaitFor(const std::function<bool(const PaneCapture&)>& ready,
                          std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    last_ = Capture();
    if (last_.valid && ready(last_)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool TmuxSession::WaitForLog(const std::function<bool(std::string_view)>& ready,
                             std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The whole log is read again each round, so ready sees it from the start; its view lasts only
    // for that call.
    if (ready(ByteLog())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool TmuxSession::WaitForEnd(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const PaneStatus status = Status();
    // Being dead is not enough: without an exit status of 0 or more the polling goes on.
    if (status.dead && status.exit_status >= 0) return true;
    // An unknown state ends the wait at once instead of using up the timeout.
    if (!status.known || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

void TmuxSession::KillServer() {
  if (!server_up_) return;
  // Cleared so that Capture and Status stop asking tmux; the byte log stays readable until
  // destruction.
  server_up_ = false;
  server_.Kill();
}

}  // namespace testing_support
