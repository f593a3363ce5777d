// TGWGUARD.EXE's flows in DOSBox, as a start-up batch file runs them: the first
// start asks for a password and stores its verifier in the program file, the
// next start locks; /RESET changes it; a file without the marker stops the boot.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/dos/dos_steps.h"

namespace dos_tests {
namespace {

bool IsPrintable(char c) { return c >= 0x20 && c <= 0x7E; }

TEST(DosBoxFlows, FirstSetupStoresTheVerifierAndTheNextStartLocks) {
  DosBoxSession dosbox({"TGWGUARD.EXE", "TGWGUARD.EXE"});
  const std::string factory = testing_support::ReadWholeFile(dosbox.DriveFile("TGWGUARD.EXE"));
  const std::size_t record = testing_support::RecordOffset(factory);
  ASSERT_NE(record, std::string::npos);
  ASSERT_TRUE(dosbox.Start()) << dosbox.Error();

  FirstSetup(dosbox, "Pass9", "pASS9");
  int status = -1;
  ASSERT_TRUE(dosbox.WaitForStatus(status, 0)) << dosbox.LastScreen().Describe();
  EXPECT_EQ(status, 0);

  const std::string saved = testing_support::ReadWholeFile(dosbox.DriveFile("TGWGUARD.EXE"));
  ASSERT_EQ(saved.size(), factory.size());
  EXPECT_EQ(testing_support::MarkerOffsets(saved).size(), 1u);
  const std::string stored = saved.substr(record, testing_support::kRecordLength);
  EXPECT_EQ(std::string_view("AD").find(stored[0]), std::string_view::npos)
      << "the DOS program makes its own scheme, fitted to the PC: " << stored;
  EXPECT_GT(FittedPasses(stored[0]), 1) << "at 50000 cycles a pass takes well under a second: " << stored;
  EXPECT_TRUE(std::all_of(stored.begin(), stored.begin() + 29, IsPrintable)) << stored;
  EXPECT_EQ(stored[29], '\0');
  EXPECT_EQ(saved.substr(0, record), factory.substr(0, record));
  EXPECT_EQ(saved.substr(record + testing_support::kRecordLength),
            factory.substr(record + testing_support::kRecordLength));

  WaitForLock(dosbox);
  // A wrong entry clears the field and asks again.
  ASSERT_TRUE(dosbox.TypeEntry("Pass8", kFieldRow, kFieldColumn));
  ASSERT_TRUE(dosbox.WaitFor([&](const Image& shot) { return FieldEmpty(dosbox.Reader().Read(shot)); }))
      << dosbox.LastScreen().Describe();
  EXPECT_FALSE(dosbox.Ended(1));
  ASSERT_TRUE(dosbox.TypeEntry("PaSS9", kFieldRow, kFieldColumn));
  ASSERT_TRUE(dosbox.WaitForStatus(status, 1)) << dosbox.LastScreen().Describe();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(testing_support::ReadWholeFile(dosbox.DriveFile("TGWGUARD.EXE")), saved) << "unlocking writes nothing";
}

TEST(DosBoxFlows, ResetNeedsTheOldPasswordThenTheLockKnowsTheNewOne) {
  DosBoxSession dosbox({"TGWGUARD.EXE", "TGWGUARD.EXE /RESET", "TGWGUARD.EXE /reset", "TGWGUARD.EXE"});
  ASSERT_TRUE(dosbox.Start()) << dosbox.Error();
  FirstSetup(dosbox, "Secret7", "Secret7");
  int status = -1;
  ASSERT_TRUE(dosbox.WaitForStatus(status, 0));
  const std::string set = testing_support::ReadWholeFile(dosbox.DriveFile("TGWGUARD.EXE"));

  // A wrong old password: status 1, nothing written.
  ASSERT_TRUE(WaitForScreen(dosbox, expected::kChangeScreen, true));
  ASSERT_TRUE(dosbox.TypeEntry("Secret8", 6, 16));
  ASSERT_TRUE(dosbox.WaitForStatus(status, 1)) << dosbox.LastScreen().Describe();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(testing_support::ReadWholeFile(dosbox.DriveFile("TGWGUARD.EXE")), set);

  // The right one in other letter case, then the new one twice.
  ASSERT_TRUE(WaitForScreen(dosbox, expected::kChangeScreen, true));
  ASSERT_TRUE(dosbox.TypeEntry("sECRET7", 6, 16));
  ASSERT_TRUE(dosbox.WaitForText(7, 1, "NEW Password: [")) << dosbox.LastScreen().Describe();
  ASSERT_TRUE(dosbox.TypeEntry("Other8", 7, 16));
  ASSERT_TRUE(dosbox.WaitForText(7, 1, "Verify Password: [")) << dosbox.LastScreen().Describe();
  ASSERT_TRUE(dosbox.TypeEntry("OTHER8", 7, 19));
  ASSERT_TRUE(dosbox.WaitForStatus(status, 2)) << dosbox.LastScreen().Describe();
  EXPECT_EQ(status, 0);
  EXPECT_NE(testing_support::ReadWholeFile(dosbox.DriveFile("TGWGUARD.EXE")), set);

  WaitForLock(dosbox);
  ASSERT_TRUE(dosbox.TypeEntry("other8", kFieldRow, kFieldColumn));
  ASSERT_TRUE(dosbox.WaitForStatus(status, 3)) << dosbox.LastScreen().Describe();
  EXPECT_EQ(status, 0);
}

// DOS loads the program from its file, so the marker of the running image is the
// file's: the file can lose it only while the program runs. The save then finds
// it gone from where it was and writes nothing.
TEST(DosBoxFlows, ASaveWritesNothingOnceTheMarkerHasGoneFromTheFile) {
  DosBoxSession dosbox({"TGWGUARD.EXE"});
  ASSERT_TRUE(dosbox.Start()) << dosbox.Error();
  ASSERT_TRUE(WaitForScreen(dosbox, expected::kFirstSetupScreen, true));
  std::string program = testing_support::ReadWholeFile(dosbox.DriveFile("TGWGUARD.EXE"));
  const std::size_t record = testing_support::RecordOffset(program);
  ASSERT_NE(record, std::string::npos);
  program[record - 1] = 'X';
  ASSERT_TRUE(testing_support::WriteWholeFile(dosbox.DriveFile("TGWGUARD.EXE"), program));

  ASSERT_TRUE(dosbox.TypeEntry("Pass9", 6, 16));
  ASSERT_TRUE(WaitForScreen(dosbox, expected::kVerifyPrompt, false));
  ASSERT_TRUE(dosbox.TypeEntry("Pass9", 7, 19));
  int status = -1;
  ASSERT_TRUE(dosbox.WaitForStatus(status)) << dosbox.LastScreen().Describe();
  EXPECT_EQ(status, 3);
  ASSERT_TRUE(dosbox.WaitForText(8, 1, "Error. Could not save the password into C:\\TGWGUARD.EXE: it changed since it was"))
      << dosbox.LastScreen().Describe();
  EXPECT_EQ(testing_support::ReadWholeFile(dosbox.DriveFile("TGWGUARD.EXE")), program);
}

// Without a memory manager and with DOS's memory mostly taken (LOADFIX holds it
// until LOADFIX -F), the hash has nowhere to run: the lock says so and
// stops the boot, counting no attempt.
TEST(DosBoxFlows, ALockWithoutMemoryForTheHashSaysSoAndEndsWithStatusThree) {
  // The batch file's PAUSE keeps the message on the screen until it has been read.
  DosBoxSession dosbox({"TGWGUARD.EXE", "LOADFIX -400", "TGWGUARD.EXE", "PAUSE", "LOADFIX -F", "TGWGUARD.EXE"},
                       "fixed 50000", kConventionalOnly);
  ASSERT_TRUE(dosbox.Start()) << dosbox.Error();
  FirstSetup(dosbox, "Pass9", "Pass9");
  int status = -1;
  ASSERT_TRUE(dosbox.WaitForStatus(status, 0)) << dosbox.LastScreen().Describe();
  ASSERT_EQ(status, 0) << "conventional memory alone holds the hash";
  const std::string saved = testing_support::ReadWholeFile(dosbox.DriveFile("TGWGUARD.EXE"));

  WaitForLock(dosbox);
  ASSERT_TRUE(dosbox.TypeEntry("Pass9", kFieldRow, kFieldColumn));
  ASSERT_TRUE(dosbox.WaitForStatus(status, 2)) << dosbox.LastScreen().Describe();
  EXPECT_EQ(status, 3);
  EXPECT_TRUE(dosbox.WaitForText(1, 1, "Error. Could not check the password: not enough memory"))
      << dosbox.LastScreen().Describe();
  EXPECT_EQ(testing_support::ReadWholeFile(dosbox.DriveFile("TGWGUARD.EXE")), saved);
  ASSERT_TRUE(dosbox.Key("space"));

  // With the memory back, the same password lets the next start through.
  WaitForLock(dosbox);
  ASSERT_TRUE(dosbox.TypeEntry("Pass9", kFieldRow, kFieldColumn));
  ASSERT_TRUE(dosbox.WaitForStatus(status, 5)) << dosbox.LastScreen().Describe();
  EXPECT_EQ(status, 0);
}

// In a mode without an 80-column text screen the lock draws no picture: it says
// so through DOS's string output (led to a file here) and still locks.
TEST(DosBoxFlows, InAGraphicsModeTheLockSaysUnsupportedVideoModeAndStillLocks) {
  DosBoxSession dosbox({"TGWGUARD.EXE", "SETMODE.EXE 4", "TGWGUARD.EXE > OUT.TXT", "SETMODE.EXE 3"});
  ASSERT_TRUE(dosbox.CopyDosProgram("SETMODE.EXE"));
  ASSERT_TRUE(dosbox.Start()) << dosbox.Error();
  FirstSetup(dosbox, "Pass9", "Pass9");
  int status = -1;
  ASSERT_TRUE(dosbox.WaitForStatus(status, 0)) << dosbox.LastScreen().Describe();
  // Nothing to read on a graphics screen (and DOSBox holds the led output until
  // the program ends): the lock's bell, rung as it paints, says it is there. DOSBox
  // opens a capture with the next sound it mixes, so a capture that never opens
  // means the bell had rung before it was asked for: the lock is there all the same.
  if (dosbox.StartSoundCapture()) {
    ASSERT_TRUE(dosbox.WaitForCapturedSound(30s));
  }
  ASSERT_TRUE(dosbox.Type("Pass8"));
  ASSERT_TRUE(dosbox.Key("Return"));
  ASSERT_TRUE(dosbox.Type("pass9"));
  ASSERT_TRUE(dosbox.Key("Return"));
  ASSERT_TRUE(dosbox.WaitForStatus(status, 2));
  EXPECT_EQ(status, 0) << "the right password unlocks";
  const std::string out = testing_support::ReadWholeFile(dosbox.DriveFile("OUT.TXT"));
  EXPECT_EQ(out.substr(0, 24), "Unsupported Video Mode\r\n") << out;
}

// In a 40-column text mode only the picture is refused: the version screen is
// placed and coloured through the BIOS as far as the mode's 40 columns reach, cell
// for cell as in the 80-column mode.
TEST(DosBoxFlows, InA40ColumnModeTheScreensArePlacedAndColouredThroughTheBios) {
  DosBoxSession dosbox({"TGWGUARD.EXE /VER", "TEXTDUMP.EXE > WIDE.BIN", "SETMODE.EXE 1", "TGWGUARD.EXE /VER",
                        "TEXTDUMP.EXE > NARROW.BIN", "SETMODE.EXE 3"});
  ASSERT_TRUE(dosbox.CopyDosProgram("SETMODE.EXE"));
  ASSERT_TRUE(dosbox.CopyDosProgram("TEXTDUMP.EXE"));
  ASSERT_TRUE(dosbox.Start()) << dosbox.Error();
  int status = -1;
  ASSERT_TRUE(dosbox.WaitForStatus(status, 5)) << dosbox.LastScreen().Describe();
  ASSERT_TRUE(dosbox.WaitForStatus(status, 3));
  EXPECT_EQ(status, 0);
  const std::string wide = testing_support::ReadWholeFile(dosbox.DriveFile("WIDE.BIN"));
  const std::string narrow = testing_support::ReadWholeFile(dosbox.DriveFile("NARROW.BIN"));
  ASSERT_EQ(wide.size(), 4000u);
  ASSERT_EQ(narrow.size(), 4000u);
  constexpr int kNarrowColumns = 40;
  int differing = 0;
  std::string first_difference;
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < kNarrowColumns; ++column) {
      const std::size_t in_wide = static_cast<std::size_t>((row * 80 + column) * 2);
      const std::size_t in_narrow = static_cast<std::size_t>((row * kNarrowColumns + column) * 2);
      if (wide.compare(in_wide, 2, narrow, in_narrow, 2) == 0) continue;
      if (differing++ == 0) {
        first_difference = "row " + std::to_string(row + 1) + " column " + std::to_string(column + 1) + ": '" +
                           narrow.substr(in_narrow, 1) + "' in " +
                           std::to_string(static_cast<unsigned char>(narrow[in_narrow + 1])) + ", not '" +
                           wide.substr(in_wide, 1) + "' in " +
                           std::to_string(static_cast<unsigned char>(wide[in_wide + 1]));
      }
    }
  }
  EXPECT_EQ(differing, 0) << first_difference;
}

}  // namespace
}  // namespace dos_tests
