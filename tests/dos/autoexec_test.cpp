// The README's lines for AUTOEXEC.BAT, taken from the README itself and run by
// DOSBox as a start-up batch file would: wrong entries and the break keys never
// get past them, the right password goes on to the next line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/dos/dos_steps.h"

namespace dos_tests {
namespace {

// The indented block of the README that starts with ":LOCK", as batch file lines.
std::string ReadmeLockLines() {
  std::istringstream readme(testing_support::ReadWholeFile(TGW_README));
  std::string line;
  std::string block;
  bool inside = false;
  while (std::getline(readme, line)) {
    const bool indented = line.rfind("    ", 0) == 0;
    if (!inside && indented && line.substr(4) == ":LOCK") inside = true;
    if (inside && !indented) break;
    if (inside) block += (block.empty() ? "" : "\r\n") + line.substr(4);
  }
  return block;
}

TEST(DosBoxAutoexec, TheReadmeLinesGoOnOnlyAfterTheRightPassword) {
  const std::string lines = ReadmeLockLines();
  ASSERT_NE(lines.find("GOTO LOCK"), std::string::npos) << lines;
  DosBoxSession dosbox({"TGWGUARD.EXE", "ECHO OFF\r\n" + lines, "ECHO BOOTED > BOOTED.TXT"});
  ASSERT_TRUE(dosbox.Start()) << dosbox.Error();
  FirstSetup(dosbox, "Pass9", "Pass9");
  int status = -1;
  ASSERT_TRUE(dosbox.WaitForStatus(status, 0)) << dosbox.LastScreen().Describe();
  ASSERT_EQ(status, 0);

  WaitForLock(dosbox);
  ASSERT_TRUE(dosbox.TypeEntry("Pass8", kFieldRow, kFieldColumn));
  ASSERT_TRUE(dosbox.WaitFor([&](const Image& shot) { return FieldEmpty(dosbox.Reader().Read(shot)); }))
      << dosbox.LastScreen().Describe();
  for (const char* key : {"ctrl+c", "ctrl+Pause", "ctrl+Scroll_Lock", "ctrl+Prior"}) ASSERT_TRUE(dosbox.Key(key));
  ASSERT_TRUE(dosbox.TypeIntoField("P", kFieldRow, kFieldColumn)) << "the lock still takes keys";
  EXPECT_FALSE(dosbox.Ended(1)) << "a wrong entry or a break key got past the lock";
  EXPECT_TRUE(testing_support::ReadWholeFile(dosbox.DriveFile("BOOTED.TXT")).empty());

  ASSERT_TRUE(dosbox.TypeIntoField("ass9", kFieldRow, kFieldColumn, 1));
  ASSERT_TRUE(dosbox.Key("Return"));
  ASSERT_TRUE(dosbox.WaitForStatus(status, 2)) << dosbox.LastScreen().Describe();
  EXPECT_EQ(status, 0);
  EXPECT_NE(testing_support::ReadWholeFile(dosbox.DriveFile("BOOTED.TXT")).find("BOOTED"), std::string::npos);
}

}  // namespace
}  // namespace dos_tests
