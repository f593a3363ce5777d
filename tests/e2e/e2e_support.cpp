/*
 * Gives the end-to-end tests their means of acting on a program and observing it. Typing goes one
 * character at a time through a tmux session, each echo awaited on the captured screen, while the
 * other helpers count log matches, read ELF headers, run a child without a terminal and look
 * processes up in /proc. The functions keep no state between calls, and failures come back as
 * false, an empty string, 0 or -1 for the test to assert on.
 */
#include "tests/e2e/e2e_support.h"

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace e2e {

// With first_column 16 and typed 2, the first character's block is awaited in column 18. Empty
// text sends nothing and succeeds, so TypeEntry can submit an empty entry with Enter alone.
bool TypeIntoField(TmuxSession& session, std::string_view text, int row, int first_column, int typed) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int column = first_column + typed + static_cast<int>(i);
    if (!session.SendText(text.substr(i, 1))) return false;
    if (!session.WaitFor(
            [&](const PaneCapture& capture) { return capture.At(row, column).glyph == kFullBlock; })) {
      return false;
    }
  }
  return true;
}

bool TypeEntry(TmuxSession& session, std::string_view text, int row, int first_column) {
  return TypeIntoField(session, text, row, first_column) && session.SendKey("Enter");
}

int BlocksInField(const PaneCapture& capture, int row, int first_column) {
  int blocks = 0;
  for (int column = first_column; column < first_column + 15; ++column) {
    if (capture.At(row, column).glyph == kFullBlock) ++blocks;
  }
  return blocks;
}

std::size_t Occurrences(std::string_view log, std::string_view what) {
  std::size_t count = 0;
  // The search resumes after the whole match, so overlapping matches count once: "aa" is found
  // once in "aaa".
  for (std::size_t at = log.find(what); at != std::string_view::npos; at = log.find(what, at + what.size())) {
    ++count;
  }
  return count;
}

std::string InterpreterOf(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  Elf64_Ehdr header;
  if (bytes.size() < sizeof header) return {};
  // Copied out rather than cast, since the string's bytes need not be aligned for the header
  // struct.
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return {};
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr program_header;
    // The stride comes from the file: with a table at 64 and entries of 56 bytes, entry 2 starts
    // at 176.
    const std::size_t at = header.e_phoff + static_cast<std::size_t>(i) * header.e_phentsize;
    if (at + sizeof program_header > bytes.size()) return {};
    std::memcpy(&program_header, bytes.data() + at, sizeof program_header);
    if (program_header.p_type == PT_INTERP &&
        program_header.p_offset + program_header.p_filesz <= bytes.size()) {
      return std::string(bytes.c_str() + program_header.p_offset);  // zero-terminated in the file
    }
  }
  return {};
}

int RunWithoutTerminal(const std::vector<std::string>& command, const std::string& out_path,
                       const std::string& err_path) {
  const pid_t child = fork();
  if (child == 0) {
    setsid();  // no controlling terminal either
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit leaves the child without running the exit handlers or flushing the stdio buffers
    // inherited from the test process.
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // execv does not search PATH, so the first element must be a path; it returns only on failure,
    // reported as 127.
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (child < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      // Reaps the killed child, so that no zombie outlives the timeout.
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A child ended by SIGTERM (15) gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

pid_t FirstChildOf(pid_t parent) {
  const std::string path =
      "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
  // The pids are separated by spaces and atoi stops at the first one; an empty list gives 0.
  return static_cast<pid_t>(std::atoi(ReadWholeFile(path).c_str()));
}

char ProcessState(pid_t pid) {
  const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself hold spaces or ')', so only the last ')'
  // ends it: in "42 (a) b) S 1" the state is two characters further on.
  const std::size_t name_end = stat.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= stat.size() ? 0 : stat[name_end + 2];
}

}  // namespace e2e
