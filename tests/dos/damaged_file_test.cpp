// TGWGUARD.EXE cut short, as a bad copy or a disk that filled during the copy
// leaves it: DOS loads what the file holds, and the program must never end with
// status 0 (the start-up batch file would let the PC boot). It says so and ends
// with status 3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dos/dos_steps.h"

namespace dos_tests {
namespace {

// Where to cut, as a part of the whole file and bytes beside: the first four are
// where a file of 52,288 bytes was seen to end at once with status 0 (42,000,
// 42,282, 42,400, 46,000); the others cut just past the start-up code's check,
// into the code and the data, and into the image's last bytes.
struct Cut {
  const char* what;
  long numerator;
  long denominator;
  long plus;  // bytes added to the part (taken off where negative)
};
constexpr Cut kCuts[] = {
    {"42,000 of 52,288", 42'000, 52'288, 0}, {"42,282 of 52,288", 42'282, 52'288, 0},
    {"42,400 of 52,288", 42'400, 52'288, 0}, {"46,000 of 52,288", 46'000, 52'288, 0},
    {"the first kilobyte", 0, 1, 1024},       {"a quarter", 1, 4, 0},
    {"a half", 1, 2, 0},                      {"all but 17 bytes", 1, 1, -17},
    {"all but the last byte", 1, 1, -1},
};

TEST(DosBoxDamagedFile, AProgramFileCutShortSaysSoAndEndsWithStatus3) {
  // The whole program runs first: what it leaves in memory past a short copy's
  // end must not pass for the rest of that copy.
  std::vector<std::string> commands = {"TGWGUARD.EXE /VER"};
  std::vector<std::string> files;
  for (std::size_t i = 0; i < std::size(kCuts); ++i) {
    const std::string name = "CUT" + std::to_string(i);
    commands.push_back(name + ".EXE > " + name + ".TXT");
    files.push_back(name);
  }
  DosBoxSession dosbox(commands);
  const std::string whole = testing_support::ReadWholeFile(dosbox.DriveFile("TGWGUARD.EXE"));
  ASSERT_GT(whole.size(), 20'000u);
  for (std::size_t i = 0; i < std::size(kCuts); ++i) {
    const Cut& cut = kCuts[i];
    const auto length =
        static_cast<std::size_t>(static_cast<long>(whole.size()) * cut.numerator / cut.denominator + cut.plus);
    ASSERT_TRUE(testing_support::WriteWholeFile(dosbox.DriveFile(files[i] + ".EXE"), whole.substr(0, length)));
  }
  ASSERT_TRUE(dosbox.Start()) << dosbox.Error();
  for (std::size_t i = 0; i < std::size(kCuts); ++i) {
    int status = -1;
    ASSERT_TRUE(dosbox.WaitForStatus(status, static_cast<int>(i) + 1, 30s))
        << "cut at " << kCuts[i].what << " never ended; " << dosbox.LastScreen().Describe();
    EXPECT_EQ(status, 3) << "cut at " << kCuts[i].what;
    EXPECT_EQ(testing_support::ReadWholeFile(dosbox.DriveFile(files[i] + ".TXT")),
              "This program file is incomplete: copy it again.\r\n")
        << "cut at " << kCuts[i].what;
  }
}

}  // namespace
}  // namespace dos_tests
