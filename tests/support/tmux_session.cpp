// The tmux side of the harness: a server of our own per session, driven through the
// tmux command line.
#include "tests/support/tmux_session.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace testing_support {
namespace {

constexpr const char* kTarget = "tgw";
constexpr auto kStartTimeout = 10s;
constexpr auto kPollInterval = 20ms;

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Runs a program with exactly this environment and collects what it prints.
ToolRun RunTool(std::vector<std::string> arguments, std::vector<std::string> environment) {
  ToolRun run;
  int out[2];
  int err[2];
  if (pipe(out) != 0) return run;
  if (pipe(err) != 0) {
    close(out[0]);
    close(out[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  for (const int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(environment);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_count = spawned == 0 ? 2 : 0;
  while (open_count > 0 && poll(fds, 2, -1) >= 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  close(out[0]);
  close(err[0]);
  int wait_status = 0;
  if (spawned == 0 && waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status)) {
    run.status = WEXITSTATUS(wait_status);
  }
  return run;
}

// What tmux and the pane's program see: the search path, a home and a UTF-8 locale,
// and nothing of a tmux the tests may themselves run in.
std::vector<std::string> ToolEnvironment() {
  std::vector<std::string> environment = {"LANG=C.UTF-8"};
  for (const char* name : {"PATH", "HOME", "TMPDIR", "TMUX_TMPDIR"}) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

std::string UniqueSocketName() {
  static std::atomic<int> counter{0};
  return "tgw-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

std::string MakeLogDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tgw-pane-XXXXXX").string();
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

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

TmuxSession::TmuxSession(const SessionOptions& options) : socket_(UniqueSocketName()) {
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

std::string TmuxSession::Recorded(const char* name) const {
  std::ifstream in(directory_ + "/" + name);
  std::string text;
  std::getline(in, text);
  return text;
}

TmuxSession::~TmuxSession() {
  KillServer();
  if (!directory_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

bool TmuxSession::Tmux(const std::vector<std::string>& arguments, std::string* printed) {
  std::vector<std::string> command = {"tmux", "-u", "-L", socket_, "-f", "/dev/null"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  ToolRun run = RunTool(command, ToolEnvironment());
  if (printed != nullptr) *printed = run.out;
  if (run.status != 0) {
    error_ += "tmux " + arguments.front() + " failed (" + std::to_string(run.status) + "): " + run.err;
    return false;
  }
  return true;
}

bool TmuxSession::SendText(std::string_view text) {
  return Tmux({"send-keys", "-t", kTarget, "-l", "--", std::string(text)});
}

bool TmuxSession::SendKey(std::string_view name) {
  return Tmux({"send-keys", "-t", kTarget, std::string(name)});
}

PaneCapture TmuxSession::Capture() {
  PaneCapture capture;
  std::string printed;
  if (!server_up_ || !Tmux({"capture-pane", "-p", "-e", "-N", "-t", kTarget, ";", "display", "-p", "-t",
                            kTarget, "#{cursor_x} #{cursor_y} #{cursor_flag}"},
                           &printed)) {
    return capture;
  }
  // The last line is the cursor's; the 25 rows come before it.
  if (printed.empty() || printed.back() != '\n') return capture;
  const std::size_t info = printed.rfind('\n', printed.size() - 2);
  if (info == std::string::npos) return capture;
  std::string why;
  if (!ParseCapture(std::string_view(printed).substr(0, info + 1), capture, why)) {
    error_ += "capture: " + why + "\n";
    return capture;
  }
  const std::vector<std::string> cursor = Split(printed.substr(info + 1), ' ');
  if (cursor.size() != 3) {
    capture.valid = false;
    return capture;
  }
  capture.cursor_column = std::atoi(cursor[0].c_str()) + 1;
  capture.cursor_row = std::atoi(cursor[1].c_str()) + 1;
  capture.cursor_visible = cursor[2] == "1";
  return capture;
}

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
    status.known = true;
    status.dead = printed == "1\n";
  }
  return status;
}

std::string TmuxSession::ByteLog() const {
  std::ifstream in(log_path_, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t TmuxSession::CountInLog(char byte) const {
  const std::string log = ByteLog();
  return static_cast<std::size_t>(std::count(log.begin(), log.end(), byte));
}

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
    if (ready(ByteLog())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool TmuxSession::WaitForEnd(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const PaneStatus status = Status();
    if (status.dead && status.exit_status >= 0) return true;
    if (!status.known || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

void TmuxSession::KillServer() {
  if (!server_up_) return;
  server_up_ = false;
  std::vector<std::string> command = {"tmux", "-L", socket_, "-f", "/dev/null", "kill-server"};
  RunTool(command, ToolEnvironment());
}

}  // namespace testing_support
