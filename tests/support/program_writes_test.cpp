// The harness's writes of programs it then runs, while other threads fork children
// that have not reached their exec yet (as the trials running side by side do):
// every program written starts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/program_file.h"

namespace testing_support {
namespace {

constexpr int kRounds = 40;
constexpr std::size_t kPadding = 4 * 1024 * 1024;  // a write long enough for forks to meet

// While Forking() is on, forks children (at most kMostChildren a round) that stay
// between their fork and an exec, blocked on a pipe, until Release(): each holds a
// copy of every descriptor this process had open at its fork.
class ForkingNeighbour {
 public:
  static constexpr std::size_t kMostChildren = 64;

  ForkingNeighbour() {
    if (pipe2(hold_, O_CLOEXEC) != 0) std::abort();
    thread_ = std::thread([this] {
      while (!stop_) {
        if (!forking_ || Children() >= kMostChildren) {
          std::this_thread::yield();
          continue;
        }
        const pid_t child = fork();
        if (child == 0) {
          char byte;
          (void)!read(hold_[0], &byte, 1);
          _exit(0);
        }
        if (child > 0) {
          std::lock_guard lock(mutex_);
          children_.push_back(child);
        }
      }
    });
  }
  ~ForkingNeighbour() {
    stop_ = true;
    thread_.join();
    Release();
    close(hold_[0]);
    close(hold_[1]);
  }
  void Forking(bool on) { forking_ = on; }
  // Ends every child forked so far.
  void Release() {
    std::vector<pid_t> children;
    {
      std::lock_guard lock(mutex_);
      children.swap(children_);
    }
    for (const pid_t child : children) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }

 private:
  std::size_t Children() {
    std::lock_guard lock(mutex_);
    return children_.size();
  }

  int hold_[2];
  std::atomic<bool> stop_{false};
  std::atomic<bool> forking_{false};
  std::mutex mutex_;
  std::vector<pid_t> children_;
  std::thread thread_;
};

TEST(ProgramWrites, AProgramWrittenWhileNeighboursForkStarts) {
  const TemporaryDirectory scratch("tgw-program-writes-");
  ASSERT_FALSE(scratch.Path().empty());
  // A real executable; bytes after its end change nothing of how it runs.
  const std::string program = ReadWholeFile("/bin/true") + std::string(kPadding, '\0');
  ForkingNeighbour neighbour;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string path = scratch.File("program-" + std::to_string(round));
    neighbour.Forking(true);
    const bool written = WriteProgramFile(path, program, 0755);
    neighbour.Forking(false);
    ASSERT_TRUE(written);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
    ASSERT_EQ(error, 0) << "could not start the program just written: " << std::strerror(error);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    neighbour.Release();
  }
}

}  // namespace
}  // namespace testing_support
