// The help and version screens of TGWGUARD.EXE in DOSBox, cell for cell the same
// as on a terminal; DOS's prompt goes on below them and the status is 0.
#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "tests/dos/dos_steps.h"
#include "tests/dos/dosbox_session.h"

namespace dos_tests {
namespace {

struct InfoScreen {
  const char* command;
  std::span<const expected::Segment> screen;
  int row_after;  // the row DOS's prompt comes to
};

const InfoScreen kInfoScreens[] = {
    {"TGWGUARD.EXE /HELP", expected::kHelpScreen, 18},
    {"TGWGUARD /ver", expected::kVersionScreen, 6},
};

void PrintTo(const InfoScreen& info, std::ostream* out) { *out << info.command; }

class DosBoxInfoScreen : public testing::TestWithParam<InfoScreen> {};

TEST_P(DosBoxInfoScreen, ShowsItsScreenAndEndsWithStatusZero) {
  const InfoScreen& info = GetParam();
  DosBoxSession dosbox({info.command});
  const std::string before = testing_support::ReadWholeFile(dosbox.DriveFile("TGWGUARD.EXE"));
  ASSERT_TRUE(dosbox.Start()) << dosbox.Error();
  int status = -1;
  ASSERT_TRUE(dosbox.WaitForStatus(status)) << dosbox.LastScreen().Describe();
  EXPECT_EQ(status, 0);
  std::vector<expected::Segment> expected(info.screen.begin(), info.screen.end());
  expected.push_back({info.row_after, 1, "C:\\>", 0x07});
  // The prompt's blinking cursor stands just behind it.
  const int cursor_cell = (info.row_after - 1) * kColumns + 4;
  std::string differences;
  const bool shown = dosbox.WaitFor([&](const Image& shot) {
    differences = Differences(dosbox.Reader(), shot, expected, true, 0x07, cursor_cell);
    return differences.empty();
  }, 10s);
  EXPECT_TRUE(shown) << differences << dosbox.LastScreen().Describe();
  EXPECT_EQ(testing_support::ReadWholeFile(dosbox.DriveFile("TGWGUARD.EXE")), before) << "the screens write nothing";
}

// The keyboard, Ctrl+Break, Ctrl+C and critical-error vectors and DOS's break
// check are the program's only for its run.
TEST(DosBoxProgram, GivesBackEveryVectorAndTheBreakCheck) {
  DosBoxSession dosbox({"VECTORS.EXE > FIRST.TXT", "VECTORS.EXE > BEFORE.TXT", "TGWGUARD.EXE /HELP",
                        "VECTORS.EXE > AFTER.TXT"});
  ASSERT_TRUE(dosbox.CopyDosProgram("VECTORS.EXE"));
  ASSERT_TRUE(dosbox.Start()) << dosbox.Error();
  int status = -1;
  ASSERT_TRUE(dosbox.WaitForStatus(status, 3)) << dosbox.LastScreen().Describe();
  const std::string before = testing_support::ReadWholeFile(dosbox.DriveFile("BEFORE.TXT"));
  EXPECT_NE(before.find("vector 9 at"), std::string::npos) << before;
  EXPECT_NE(before.find("break check 1"), std::string::npos) << before;
  EXPECT_EQ(testing_support::ReadWholeFile(dosbox.DriveFile("AFTER.TXT")), before);
}

// A DOS program takes slash options only: Linux's spellings are no option here,
// and a fresh program asks for its first password.
class DosBoxLinuxSpelling : public testing::TestWithParam<const char*> {};

TEST_P(DosBoxLinuxSpelling, IsNoOption) {
  DosBoxSession dosbox({std::string("TGWGUARD.EXE ") + GetParam()});
  ASSERT_TRUE(dosbox.Start()) << dosbox.Error();
  EXPECT_TRUE(WaitForScreen(dosbox, expected::kFirstSetupScreen, true));
  EXPECT_FALSE(dosbox.Ended(0));
}

INSTANTIATE_TEST_SUITE_P(Options, DosBoxLinuxSpelling, testing::Values("--help", "--VERSION"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.index == 0 ? "Help" : "Version");
                         });

INSTANTIATE_TEST_SUITE_P(Options, DosBoxInfoScreen, testing::ValuesIn(kInfoScreens),
                         [](const testing::TestParamInfo<InfoScreen>& info) {
                           return std::string(info.param.screen.data() == expected::kHelpScreen ? "Help" : "Version");
                         });

}  // namespace
}  // namespace dos_tests
