// Runs a command in a tmux pane the way a shell with job control would: in a
// process group of its own that owns the terminal, so only it gets the terminal's
// break signals. It waits for the go of the harness first (the byte log must be
// piped before the program writes), and records the pid and the exit status in
// files, as tmux does not always learn the status of a pane's program.
//
//   tgw_pane_runner <directory> <command> [arguments...]
//
// <directory>/go is a FIFO the harness writes to; the runner writes
// <directory>/pid, <directory>/stopped (if the command was ever stopped) and
// <directory>/status (its exit status, or 128 + the signal that ended it).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Written whole or not at all, so a reader never sees half a number.
void Record(const std::string& directory, const char* name, const std::string& text) {
  const std::string path = directory + "/" + name;
  const std::string temporary = path + ".new";
  FILE* file = std::fopen(temporary.c_str(), "w");
  if (file == nullptr) return;
  std::fputs(text.c_str(), file);
  std::fclose(file);
  std::rename(temporary.c_str(), path.c_str());
}

void TakeTerminal() {
  signal(SIGTTOU, SIG_IGN);  // a background group may not take it otherwise
  tcsetpgrp(STDIN_FILENO, getpgrp());
  signal(SIGTTOU, SIG_DFL);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 125;
  const std::string directory = argv[1];
  const int go = open((directory + "/go").c_str(), O_RDONLY);
  char byte = 0;
  if (go < 0 || read(go, &byte, 1) != 1) return 125;
  close(go);

  const pid_t child = fork();
  if (child < 0) return 125;
  if (child == 0) {
    setpgid(0, 0);
    TakeTerminal();
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  setpgid(child, child);
  Record(directory, "pid", std::to_string(child));
  int status = 0;
  for (;;) {
    if (waitpid(child, &status, WUNTRACED) != child) return 125;
    if (!WIFSTOPPED(status)) break;
    Record(directory, "stopped", std::to_string(WSTOPSIG(status)));
  }
  const int shell_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  Record(directory, "status", std::to_string(shell_status));
  return shell_status;
}
