// Running the program in a tmux pane and waiting for what it shows, for the tests
// and the benchmark alike.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/expected_screens.h"
#include "tests/support/program_copy.h"
#include "tests/support/tmux_session.h"

namespace testing_support {

// Options that run the command in a pane through the pane runner.
SessionOptions InPane(std::vector<std::string> command, std::string term = "tmux-256color");

// A private copy of the built program, run in a pane.
class ProgramInPane : public ProgramCopy {
 public:
  using ProgramCopy::ProgramCopy;
  // Options that run the copy with these arguments in its own directory.
  SessionOptions Run(std::vector<std::string> arguments = {}, std::string term = "tmux-256color") const;
};

// Cells of the capture that differ from the segments, one line each; empty when all
// agree. With `whole_screen` every other cell must be a blank of `blank_attribute`.
// Blanks are compared by what they show: background and blink.
std::string Differences(const PaneCapture& capture, std::span<const expected::Segment> segments,
                        bool whole_screen, int blank_attribute = 0x07);

// Waits until the text stands at (row, column).
bool WaitForText(TmuxSession& session, int row, int column, std::string_view text);

// Waits until the byte log has not grown for a short while: all the program wrote
// so far is in it.
bool WaitForQuietLog(TmuxSession& session);

}  // namespace testing_support
