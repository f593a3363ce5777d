// A child process of the test on a pseudo-terminal of the test's own: the child
// runs a piece of test code against the real terminal session and reports back
// lines of text; the test types, resizes, signals and hangs up like a user would.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tests/platform/session_child.h"
#include "tests/support/pty_program.h"

namespace session_test {

using namespace std::chrono_literals;
using testing_support::CursorShownAgain;
using testing_support::Ending;
using testing_support::SameSettings;

struct PtyOptions {
  int rows = 25;
  int columns = 80;
  // Typed before the child starts, as keys pressed while the machine boots.
  std::string typed_before_start;
  // Sent to each cursor position request; none: the terminal never answers.
  std::optional<std::string> cursor_reply = "\033[1;1R";
  bool input_is_terminal = true;  // false: standard input is /dev/null
};

// The pipes between the test and the child, made before the child starts.
class ChildPipes {
 public:
  ChildPipes();
  ~ChildPipes();
  ChildPipes(const ChildPipes&) = delete;
  ChildPipes& operator=(const ChildPipes&) = delete;

 protected:
  int report_[2] = {-1, -1};   // child to test
  int control_[2] = {-1, -1};  // test to child
};

// The terminal is the harness's; the test keeps its end open, as the shell the
// session was started from would.
class PtySession : private ChildPipes, public testing_support::PtyProgram {
 public:
  // `body` runs in the child and must end it (the session's EndProgram does).
  PtySession(const PtyOptions& options, const std::function<void(ChildChannel&)>& body);

  void Tell(std::string_view line);
  // The child's next reported line; none when it said nothing in time.
  std::optional<std::string> NextReport(std::chrono::milliseconds timeout = 10s);

 private:
  testing_support::PtyLaunch LaunchFor(const PtyOptions& options, const std::function<void(ChildChannel&)>& body);

  std::string reports_;  // reported bytes not yet taken as lines
};

}  // namespace session_test
