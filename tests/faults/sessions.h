// The program's flows driven through a pseudo-terminal, as a person would type them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tests/faults/save_watcher.h"
#include "tests/support/program_copy.h"
#include "tests/support/pty_program.h"

namespace faults {

using namespace std::chrono_literals;
using testing_support::BuiltProgram;
using testing_support::CopyOptions;
using testing_support::FileState;
using testing_support::ProgramCopy;
using testing_support::PtyLaunch;
using testing_support::PtyProgram;
using testing_support::Ending;
using testing_support::WriteWholeFile;
using testing_support::VisibleText;

struct SessionResult {
  std::optional<Ending> ending;  // empty: it did not end in time
  std::string transcript;        // what was shown, for failure messages
  std::string screen_text;       // visible text, blanks removed
  std::string problem;           // what went wrong driving it, if anything
};

struct SessionOptions {
  SaveWatcher* watcher = nullptr;  // armed once the last key is typed
  std::optional<uid_t> user;
};

// First setup on a program without a password: the password typed twice.
SessionResult SetFirstPassword(const std::string& program, std::string_view password,
                               const SessionOptions& options = {});

// /RESET: the old password, then the new one twice.
SessionResult ChangePassword(const std::string& program, std::string_view old_password,
                             std::string_view new_password, const SessionOptions& options = {});

// The lock: waits for the picture, then types the password and Enter.
SessionResult Unlock(const std::string& program, std::string_view password,
                     const SessionOptions& options = {});

// The first child of the shell (the program it runs) other than `not_this`, once
// there is one; 0 when none came within 30 s.
pid_t AwaitChild(pid_t shell, pid_t not_this = 0);

// Texts the screens show, blanks removed as VisibleText removes them.
inline constexpr std::string_view kFirstSetupPrompt = "New Password:";
inline constexpr std::string_view kChangePrompt = "OLD Password:";
inline constexpr std::string_view kLockVersionLine = "Version 1.00";

}  // namespace faults
