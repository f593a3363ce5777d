// A private tmux server, driven through its command line: the one way the tests
// and the benchmark talk to tmux. Commands run with a small environment of their
// own (the search path, a home, a UTF-8 locale), never inside a tmux the tests
// themselves may run in.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ToolRun {
  int status = -1;  // the exit status; -1 when it did not run or was killed
  std::string out;
  std::string err;
};

class TmuxServer {
 public:
  // A socket of its own; the server itself starts with the first command that
  // makes a session.
  TmuxServer();
  ~TmuxServer() { Kill(); }
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  // tmux with these arguments, on this server.
  ToolRun Run(const std::vector<std::string>& arguments) const;
  // What the command printed; empty when it failed.
  std::string Printed(const std::vector<std::string>& arguments) const;
  // Ends the server and every pane in it.
  void Kill();

 private:
  std::string socket_;
  bool killed_ = false;
};

}  // namespace testing_support
