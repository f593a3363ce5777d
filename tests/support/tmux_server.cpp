/*
 * Runs tmux as a child process and returns its exit status and output. Each server object holds
 * its own socket name, which every command passes on, so commands from one object reach the same
 * server. Printed and Kill both go through Run, which adds the common options and hands over a
 * reduced environment.
 */
#include "tests/support/tmux_server.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace testing_support {
namespace {

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  // The pointers refer into texts, which must stay alive and unchanged while they are used; the
  // null ends the list as exec requires.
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
  // The parent's write ends must be closed, or the pipes would never report their end and the loop
  // would wait for ever.
  close(out[1]);
  close(err[1]);
  // Both pipes are drained together: reading one to its end first could leave the tool blocked on
  // the other when it is full.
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
        // poll skips a negative descriptor, so the other pipe can be awaited alone.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  close(out[0]);
  close(err[0]);
  int wait_status = 0;
  // Without a normal exit, status keeps its -1.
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
  // The process id separates test processes running at once, the counter the servers within one.
  static std::atomic<int> counter{0};
  return "tgw-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

TmuxServer::TmuxServer() : socket_(UniqueSocketName()) {}

ToolRun TmuxServer::Run(const std::vector<std::string>& arguments) const {
  // An empty configuration file keeps the user's own tmux settings out.
  std::vector<std::string> command = {"tmux", "-u", "-L", socket_, "-f", "/dev/null"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunTool(command, ToolEnvironment());
}

std::string TmuxServer::Printed(const std::vector<std::string>& arguments) const {
  ToolRun run = Run(arguments);
  return run.status == 0 ? run.out : std::string();
}

void TmuxServer::Kill() {
  if (killed_) return;
  killed_ = true;
  Run({"kill-server"});
}

}  // namespace testing_support
