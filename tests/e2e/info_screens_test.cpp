// The help and version screens, cell for cell, as the terminal shows them; they stay
// when the program has ended, and the shell goes on below them.
#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

constexpr std::string_view kPrompt = "PROMPT>";

struct InfoScreen {
  const char* option;
  std::span<const Segment> screen;
  int row_after;  // the row below the last line
  const char* term = "tmux-256color";
};

// The console's terminal type draws bright colours through bold.
const InfoScreen kInfoScreens[] = {
    {"/help", kHelpScreen, 18},
    {"--help", kHelpScreen, 18},
    {"/VER", kVersionScreen, 6},
    {"--version", kVersionScreen, 6},
    {"/HELP", kHelpScreen, 18, "linux"},
    {"/ver", kVersionScreen, 6, "linux"},
};

void PrintTo(const InfoScreen& info, std::ostream* out) { *out << info.option << " on " << info.term; }

class EndToEndInfoScreen : public testing::TestWithParam<InfoScreen> {};

TEST_P(EndToEndInfoScreen, ShowsItsScreenAndLeavesItForTheShell) {
  const InfoScreen& info = GetParam();
  ProgramCopy copy;
  const std::string before = copy.Bytes();
  // A shell prompt printed right after the program shows where it left the cursor.
  SessionOptions options = copy.Run({}, info.term);
  options.command = {"sh", "-c",
                     "\"$0\" \"$1\"; status=$?; printf '" + std::string(kPrompt) + "'; exit $status",
                     copy.Path(), info.option};
  TmuxSession session(options);
  ASSERT_EQ(session.Error(), "");
  ASSERT_TRUE(session.WaitForEnd()) << session.Capture().Describe();
  EXPECT_EQ(session.Status().exit_status, 0);

  const PaneCapture capture = session.Capture();
  ASSERT_TRUE(capture.valid) << session.Error();
  std::vector<Segment> expected(info.screen.begin(), info.screen.end());
  expected.push_back({info.row_after, 1, kPrompt, 0x07});
  EXPECT_EQ(Differences(capture, expected, true), "") << capture.Describe();
  EXPECT_EQ(capture.cursor_row, info.row_after);
  EXPECT_EQ(capture.cursor_column, 1 + static_cast<int>(kPrompt.size()));

  const std::string log = session.ByteLog();
  EXPECT_EQ(Occurrences(log, "\a"), 1u) << "one beep before the lines";
  std::string why;
  EXPECT_TRUE(TerminalGivenBack(log, why)) << why;
  EXPECT_EQ(copy.Bytes(), before) << "the screens write nothing";
}

INSTANTIATE_TEST_SUITE_P(Options, EndToEndInfoScreen, testing::ValuesIn(kInfoScreens),
                         [](const testing::TestParamInfo<InfoScreen>& info) {
                           std::string name;
                           for (const char* c = info.param.option; *c != '\0'; ++c) {
                             name += *c == '/' ? "Slash" : *c == '-' ? "Dash" : std::string(1, *c);
                           }
                           return name + (std::string_view(info.param.term) == "linux" ? "OnLinux" : "");
                         });

}  // namespace
}  // namespace e2e
