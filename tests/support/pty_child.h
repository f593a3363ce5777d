// The child's side of a pseudo-terminal program: its environment, and what it does
// between fork and exec.
#pragma once

#include <string>
#include <vector>

#include "tests/support/pty_program.h"

namespace testing_support {

// The fixed base with the launch's changes applied, as NAME=value strings.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes);

// Null-terminated pointers into `strings`, for exec.
std::vector<char*> PointersTo(std::vector<std::string>& strings);

// In the forked child: takes the terminal as its controlling one, connects the
// standard descriptors, and becomes the program (or runs the launch's child).
// Between fork and exec only async-signal-safe calls are made.
[[noreturn]] void BecomeChild(const PtyLaunch& launch, int slave, int master, int errors, char* const* argv,
                              char** envp);

}  // namespace testing_support
