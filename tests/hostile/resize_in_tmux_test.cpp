// The lock picture in a real terminal (tmux) made too small and then big again:
// once the size allows it, the picture comes back cell for cell, the typed blocks
// included, and the entry goes on where it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "tests/faults/save_judgement.h"
#include "tests/faults/sessions.h"
#include "tests/support/program_file.h"
#include "tests/support/tmux_server.h"

namespace hostile {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPassword = "Resize-3";

// The lock's pane in a private tmux server.
class Tmux {
 public:
  // With `status`, only the status is kept of what tmux did.
  std::string Run(const std::vector<std::string>& arguments, int* status = nullptr) {
    testing_support::ToolRun run = server_.Run(arguments);
    if (status != nullptr) *status = run.status;
    return run.out;
  }

  std::string Capture() { return Run({"capture-pane", "-p", "-e", "-N", "-t", "lock"}); }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    const std::string text = Run({"capture-pane", "-p", "-t", "lock"});
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }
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
  testing_support::TmuxServer server_;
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

// Narrower than the screen: the lock says so on the first row and goes on, and
// nothing it writes wraps or scrolls that row away.
TEST(ResizeInTmux, NarrowTerminalKeepsEveryRowInItsPlace) {
  faults::ProgramCopy copy;
  const faults::SessionResult setup = faults::SetFirstPassword(copy.Path(), kPassword);
  ASSERT_TRUE(setup.ending && setup.ending->ShellStatus() == 0) << setup.problem << setup.transcript;
  Tmux tmux;
  int status = 0;
  tmux.Run({"new-session", "-d", "-s", "lock", "-x", "60", "-y", "25", "-e", "LANG=C.UTF-8", copy.Path(), ";",
            "set-option", "-g", "remain-on-exit", "on"},
           &status);
  ASSERT_EQ(status, 0) << "tmux did not start";
  ASSERT_TRUE(tmux.WaitFor([](const std::string& c) { return c.find("Version 1.00") != std::string::npos; }))
      << tmux.Capture();
  tmux.Settled();
  const std::vector<std::string> lines = tmux.Lines();
  ASSERT_GE(lines.size(), 12u) << tmux.Capture();
  EXPECT_EQ(lines[0], "Unsupported Video Mode");
  // The version box, drawn where it belongs: row 11, from column 34.
  EXPECT_EQ(lines[10].find("Version 1.00"), 33u) << lines[10];
  tmux.Run({"send-keys", "-t", "lock", "-l", std::string(kPassword)});
  tmux.Run({"send-keys", "-t", "lock", "Enter"});
  ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return tmux.Query("#{pane_dead}") == "1\n"; }))
      << tmux.Capture();
}

}  // namespace
}  // namespace hostile
