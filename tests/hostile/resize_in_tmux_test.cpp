// The lock picture in a real terminal (tmux) made too small and then big again:
// once the size allows it, the picture comes back cell for cell, the typed blocks
// included, and the entry goes on where it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "tests/faults/save_judgement.h"
#include "tests/faults/sessions.h"
#include "tests/support/program_file.h"

namespace hostile {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPassword = "Resize-3";

// A private tmux server, driven through its command line.
class Tmux {
 public:
  Tmux() : socket_("tgw-resize-" + std::to_string(getpid())) {}
  ~Tmux() { Run({"kill-server"}); }

  // With `status`, what tmux prints is dropped and only its status is kept.
  std::string Run(std::vector<std::string> arguments, int* status = nullptr) {
    arguments.insert(arguments.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The command that starts the server must not hand it our pipe: it would never close.
    if (status != nullptr) {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "tmux", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string printed;
    char buffer[4096];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, static_cast<std::size_t>(got));
    close(out[0]);
    int wait_status = -1;
    if (spawned == 0) waitpid(pid, &wait_status, 0);
    if (status != nullptr) *status = wait_status;
    return printed;
  }

  std::string Capture() { return Run({"capture-pane", "-p", "-e", "-N", "-t", "lock"}); }
  std::string Query(const char* format) { return Run({"display-message", "-p", "-t", "lock", format}); }

  // Polls until the capture satisfies `ready`.
  template <typename Ready>
  bool WaitFor(Ready ready, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (ready(Capture())) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // Waits until the screen has not changed for a while.
  std::string Settled() {
    std::string last = Capture();
    for (int same = 0, rounds = 0; same < 10 && rounds < 500; ++rounds) {
      std::this_thread::sleep_for(30ms);
      const std::string now = Capture();
      same = now == last ? same + 1 : 0;
      last = now;
    }
    return last;
  }

 private:
  std::string socket_;
};

std::size_t Blocks(const std::string& capture) {
  std::size_t count = 0;
  for (std::size_t at = capture.find("\xE2\x96\x88"); at != std::string::npos; at = capture.find("\xE2\x96\x88", at + 1)) {
    ++count;
  }
  return count;
}

TEST(ResizeInTmux, TooSmallAndBackPaintsTheLockPictureAgain) {
  faults::ProgramCopy copy;
  const faults::SessionResult setup = faults::SetFirstPassword(copy.Path(), kPassword);
  ASSERT_TRUE(setup.ending && setup.ending->ShellStatus() == 0) << setup.problem << setup.transcript;

  // tmux may lose a dead pane's exit status, so a shell beside the program keeps it.
  const std::string status_file = (std::filesystem::path(copy.Path()).parent_path() / "exit-status").string();
  const std::string command = "'" + copy.Path() + "'; echo $? > '" + status_file + "'";
  Tmux tmux;
  int status = 0;
  tmux.Run({"new-session", "-d", "-s", "lock", "-x", "80", "-y", "25", "-e", "LANG=C.UTF-8", "sh", "-c", command,
            ";", "set-option", "-g", "remain-on-exit", "on"},
           &status);
  ASSERT_EQ(status, 0) << "tmux did not start";
  ASSERT_TRUE(tmux.WaitFor([](const std::string& c) { return c.find("Version 1.00") != std::string::npos; }))
      << tmux.Capture();
  const std::size_t blocks_before = Blocks(tmux.Settled());
  tmux.Run({"send-keys", "-t", "lock", "-l", std::string(kPassword.substr(0, 3))});
  ASSERT_TRUE(tmux.WaitFor([&](const std::string& c) { return Blocks(c) >= blocks_before + 3; })) << tmux.Capture();
  const std::string before = tmux.Settled();

  tmux.Run({"resize-window", "-t", "lock", "-x", "40", "-y", "12"});
  ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return tmux.Query("#{window_height}") == "12\n"; }));
  const std::string small = tmux.Settled();
  tmux.Run({"resize-window", "-t", "lock", "-x", "80", "-y", "25"});
  const bool repainted = tmux.WaitFor([&](const std::string& c) { return c == before; });
  EXPECT_TRUE(repainted) << "before:\n" << before << "\nwhile small:\n" << small << "\nafter:\n" << tmux.Capture();

  tmux.Run({"send-keys", "-t", "lock", "-l", std::string(kPassword.substr(3))});
  tmux.Run({"send-keys", "-t", "lock", "Enter"});
  ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return tmux.Query("#{pane_dead}") == "1\n"; }))
      << tmux.Capture();
  EXPECT_EQ(testing_support::ReadWholeFile(status_file), "0\n") << "the entry did not survive the resize";
}

}  // namespace
}  // namespace hostile
