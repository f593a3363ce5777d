// What the end-to-end tests share: a private copy of the built program, the screens
// they expect, and the byte log and process checks.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/expected_screens.h"
#include "tests/support/program_copy.h"
#include "tests/support/program_file.h"
#include "tests/support/terminal_text.h"
#include "tests/support/tmux_session.h"
#include "tests/support/tmux_steps.h"

namespace e2e {

using testing_support::kFactoryRecord;
using testing_support::kRecordLength;
using testing_support::PaneCapture;
using testing_support::ReadWholeFile;
using testing_support::SessionOptions;
using testing_support::TmuxSession;

// Code page 437 glyphs the screens use.
inline constexpr int kLightShade = 0xB0;
inline constexpr int kFullBlock = 0xDB;
inline constexpr int kHorizontalLine = 0xC4;

using testing_support::InPane;
using testing_support::WaitForQuietLog;
using testing_support::WaitForText;
// The shared copy of the built program, run in a pane.
using ProgramCopy = testing_support::ProgramInPane;

using testing_support::Differences;
using testing_support::TerminalGivenBack;
using expected::Segment;
using expected::kChangeScreen;
using expected::kFirstSetupScreen;
using expected::kHaltScreen;
using expected::kHelpScreen;
using expected::kLockPicture;
using expected::kVerifyPrompt;
using expected::kVersionScreen;

// Types the characters one by one into the field whose first cell is given, each
// time waiting for its block (the next cell of the field after `typed` blocks).
bool TypeIntoField(TmuxSession& session, std::string_view text, int row, int first_column, int typed = 0);
// Types a whole entry and Enter.
bool TypeEntry(TmuxSession& session, std::string_view text, int row, int first_column);
// Full blocks among the 15 cells of the field.
int BlocksInField(const PaneCapture& capture, int row, int first_column);

std::size_t Occurrences(std::string_view log, std::string_view what);

// The program interpreter named in an ELF executable (PT_INTERP); empty if none.
std::string InterpreterOf(const std::string& path);

// Runs the program with standard input from /dev/null, standard output and error
// into files, in a session of its own. The shell-style status, -1 on timeout.
int RunWithoutTerminal(const std::vector<std::string>& command, const std::string& out_path,
                       const std::string& err_path);

// The first child of a process, or 0.
pid_t FirstChildOf(pid_t parent);
// The process state letter from /proc ('R', 'S', 'T', 'Z'...); 0 when it is gone.
char ProcessState(pid_t pid);

}  // namespace e2e
