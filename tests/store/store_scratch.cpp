/*
 * Runs a store check in a forked child without root's rights and carries its text back through a
 * pipe, which the parent drains before it reaps the child.
 */
#include "tests/store/store_scratch.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace store_testing {

ScratchDirectory::ScratchDirectory() : TemporaryDirectory("store-test-", 0755) {
  if (Path().empty()) std::abort();
}

std::string RunUnprivileged(const std::function<std::string()>& body) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    // The user id goes last: once it is dropped, the process may no longer change its groups.
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(99);
    }
    const std::string answer = body();
    const bool written =
        write(pipe_ends[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    _exit(written ? 0 : 98);
  }
  // The parent's copy of the write end must go first, or the read loop would never see end of
  // file.
  close(pipe_ends[1]);
  std::string answer;
  char chunk[256];
  for (ssize_t n; (n = read(pipe_ends[0], chunk, sizeof chunk)) > 0;)
    answer.append(chunk, static_cast<std::size_t>(n));
  close(pipe_ends[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return "lost the child";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "child failed with status " + std::to_string(status);
  return answer;
}

}  // namespace store_testing
