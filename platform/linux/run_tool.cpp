#include "platform/linux/run_tool.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/write_whole.h"

namespace platform {

namespace {

constexpr int kKeyDescriptor = 3;

// A pipe already holding `bytes` and closed for writing: the reader gets them and
// then the end. A password is far shorter than a pipe's buffer.
int PipeHolding(std::string_view bytes) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  const bool written = WriteWhole(ends[1], bytes);
  ::close(ends[1]);
  if (!written) {
    ::close(ends[0]);
    return -1;
  }
  return ends[0];
}

// Reads the tool's output to its end, line by line: each to the header's reader,
// where there is one (tabs kept: they tell a dump's sections apart), and the last
// that holds anything kept, tabs as blanks.
void ReadLines(int descriptor, ToolOutput output) {
  char chunk[512];
  char line[256] = {};
  std::size_t length = 0;
  output.last_line[0] = '\0';
  const auto end_line = [&] {
    if (output.header != nullptr) output.header->ReadLine({line, length});
    if (length > 0) {
      const std::size_t kept = length < output.capacity ? length : output.capacity - 1;
      for (std::size_t i = 0; i < kept; ++i) output.last_line[i] = line[i] == '\t' ? ' ' : line[i];
      output.last_line[kept] = '\0';
    }
    length = 0;
  };
  for (;;) {
    const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (chunk[i] == '\n') {
        end_line();
      } else if (length + 1 < sizeof line && (static_cast<unsigned char>(chunk[i]) >= ' ' || chunk[i] == '\t')) {
        line[length++] = chunk[i];
      }
    }
  }
  if (length > 0) end_line();
}

}  // namespace

bool RunTool(const char* const command[], std::string_view input, std::string_view key, ToolOutput output,
             int& error_code) {
  output.last_line[0] = '\0';
  error_code = 0;
  int pipe_out[2];
  const int input_pipe = PipeHolding(input);
  const int key_pipe = PipeHolding(key);
  if (input_pipe < 0 || key_pipe < 0 || ::pipe2(pipe_out, O_CLOEXEC) != 0) {
    error_code = errno;
    if (input_pipe >= 0) ::close(input_pipe);
    if (key_pipe >= 0) ::close(key_pipe);
    return false;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(input_pipe, STDIN_FILENO);
    ::dup2(pipe_out[1], STDOUT_FILENO);
    ::dup2(pipe_out[1], STDERR_FILENO);
    ::dup2(key_pipe, kKeyDescriptor);
    ::execvp(command[0], const_cast<char* const*>(command));
    static constexpr char kNoTool[] = "the tool is not installed\n";
    WriteWhole(STDERR_FILENO, kNoTool);
    ::_exit(127);
  }
  const int fork_error = errno;
  ::close(input_pipe);
  ::close(key_pipe);
  ::close(pipe_out[1]);
  if (child < 0) {
    ::close(pipe_out[0]);
    error_code = fork_error;
    return false;
  }
  ReadLines(pipe_out[0], output);
  ::close(pipe_out[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform
