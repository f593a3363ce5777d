// TGWGUARD.EXE on the PCs people had: a slow processor, little conventional memory
// and no extended memory, or expanded memory only from a board of its own. The
// password's cost is fitted to the PC that sets it, and a verifier is stored only
// where its check can run.
#include <gtest/gtest.h>

#include <string>

#include "tests/dos/dos_steps.h"

namespace dos_tests {
namespace {

// DOSBox's DOS has 632 KB free; LOADFIX holds the rest of what it is given, plus
// a KiB for its own bookkeeping.
std::string LeaveFree(int kib) { return "LOADFIX -" + std::to_string(632 - kib - 1); }

std::string StoredRecord(DosBoxSession& dosbox, std::size_t record) {
  return testing_support::ReadWholeFile(dosbox.DriveFile("TGWGUARD.EXE")).substr(record, testing_support::kRecordLength);
}

// At about a 286's pace one pass over the memory takes more than a second: one pass
// is chosen, and the lock checks it under that cost.
TEST(DosBoxSmallPc, ASlowPcSetsOnePassAndTheLockChecksIt) {
  DosBoxSession dosbox({"TGWGUARD.EXE", "TGWGUARD.EXE"}, "fixed 3000");
  const std::size_t record =
      testing_support::RecordOffset(testing_support::ReadWholeFile(dosbox.DriveFile("TGWGUARD.EXE")));
  ASSERT_NE(record, std::string::npos);
  ASSERT_TRUE(dosbox.Start()) << dosbox.Error();
  FirstSetup(dosbox, "Pass9", "Pass9");
  int status = -1;
  ASSERT_TRUE(dosbox.WaitForStatus(status, 0, 60s)) << dosbox.LastScreen().Describe();
  EXPECT_EQ(status, 0);
  const std::string stored = StoredRecord(dosbox, record);
  EXPECT_EQ(FittedPasses(stored[0]), 1) << stored;

  WaitForLock(dosbox);
  ASSERT_TRUE(dosbox.TypeEntry("pass9", kFieldRow, kFieldColumn));
  ASSERT_TRUE(dosbox.WaitForStatus(status, 1, 60s)) << dosbox.LastScreen().Describe();
  EXPECT_EQ(status, 0);
}

// At cycles=max DOSBox 0.74 runs the first hash after an idle wait with far more
// cycles than its host gives it, and its clock then times a pass short: the fit
// must not take that for the PC's pace, and no record is dearer than 12 passes,
// which a 386SX checks in under half a minute.
TEST(DosBoxSmallPc, AtCyclesMaxTheCostStaysCheckableOnTheSlowestPc) {
  DosBoxSession dosbox({"TGWGUARD.EXE", "TGWGUARD.EXE"}, "max");
  const std::size_t record =
      testing_support::RecordOffset(testing_support::ReadWholeFile(dosbox.DriveFile("TGWGUARD.EXE")));
  ASSERT_NE(record, std::string::npos);
  ASSERT_TRUE(dosbox.Start()) << dosbox.Error();
  FirstSetup(dosbox, "Pass9", "Pass9");
  int status = -1;
  ASSERT_TRUE(dosbox.WaitForStatus(status, 0, 60s)) << dosbox.LastScreen().Describe();
  EXPECT_EQ(status, 0);
  const std::string stored = StoredRecord(dosbox, record);
  EXPECT_GE(FittedPasses(stored[0]), 1) << stored;
  EXPECT_LE(FittedPasses(stored[0]), 12) << stored;

  WaitForLock(dosbox);
  ASSERT_TRUE(dosbox.TypeEntry("pass9", kFieldRow, kFieldColumn));
  ASSERT_TRUE(dosbox.WaitForStatus(status, 1, 60s)) << dosbox.LastScreen().Describe();
  EXPECT_EQ(status, 0);
}

// Without extended or expanded memory: 432 KB free leaves the program the hash's
// memory and room to spare; 350 KB leaves the memory, but no room to spare: the
// first setup says so, stores nothing and ends with status 3, so that no boot
// with one more driver loaded finds a password it cannot check.
TEST(DosBoxSmallPc, ThePasswordIsSetOnlyWhereItsCheckCanRunWithRoomToSpare) {
  DosBoxSession dosbox(
      {LeaveFree(350), "TGWGUARD.EXE", "PAUSE", "LOADFIX -F", LeaveFree(432), "TGWGUARD.EXE", "TGWGUARD.EXE"},
      "fixed 50000", kConventionalOnly);
  const std::string factory = testing_support::ReadWholeFile(dosbox.DriveFile("TGWGUARD.EXE"));
  const std::size_t record = testing_support::RecordOffset(factory);
  ASSERT_NE(record, std::string::npos);
  ASSERT_TRUE(dosbox.Start()) << dosbox.Error();

  FirstSetup(dosbox, "Pass9", "Pass9");
  int status = -1;
  ASSERT_TRUE(dosbox.WaitForStatus(status, 1)) << dosbox.LastScreen().Describe();
  EXPECT_EQ(status, 3);
  EXPECT_TRUE(dosbox.WaitForText(8, 1, "Error. Could not make the verifier for C:\\TGWGUARD.EXE: not enough memory"))
      << dosbox.LastScreen().Describe();
  EXPECT_EQ(testing_support::ReadWholeFile(dosbox.DriveFile("TGWGUARD.EXE")), factory) << "nothing stored";
  ASSERT_TRUE(dosbox.Key("space"));  // past the batch file's PAUSE

  FirstSetup(dosbox, "Pass9", "Pass9");
  ASSERT_TRUE(dosbox.WaitForStatus(status, 5)) << dosbox.LastScreen().Describe();
  EXPECT_EQ(status, 0) << "432 KB free hold the hash with room to spare";
  EXPECT_NE(StoredRecord(dosbox, record), factory.substr(record, testing_support::kRecordLength));
  WaitForLock(dosbox);
  ASSERT_TRUE(dosbox.TypeEntry("Pass9", kFieldRow, kFieldColumn));
  ASSERT_TRUE(dosbox.WaitForStatus(status, 6)) << dosbox.LastScreen().Describe();
  EXPECT_EQ(status, 0) << "the right password lets the boot go on";
}

// Expanded memory from a board (no HIMEM.SYS), conventional memory held: the hash
// runs in the expanded memory's pages.
TEST(DosBoxSmallPc, ExpandedMemoryHoldsTheHashWhereConventionalMemoryIsShort) {
  DosBoxSession dosbox({LeaveFree(200), "TGWGUARD.EXE", "TGWGUARD.EXE"}, "fixed 50000", kExpandedOnly);
  ASSERT_TRUE(dosbox.Start()) << dosbox.Error();
  FirstSetup(dosbox, "Pass9", "Pass9");
  int status = -1;
  ASSERT_TRUE(dosbox.WaitForStatus(status, 1)) << dosbox.LastScreen().Describe();
  EXPECT_EQ(status, 0);
  WaitForLock(dosbox);
  ASSERT_TRUE(dosbox.TypeEntry("Pass8", kFieldRow, kFieldColumn));
  ASSERT_TRUE(dosbox.WaitFor([&](const Image& shot) { return FieldEmpty(dosbox.Reader().Read(shot)); }))
      << dosbox.LastScreen().Describe();
  EXPECT_FALSE(dosbox.Ended(2)) << "a wrong entry is refused";
  ASSERT_TRUE(dosbox.TypeEntry("Pass9", kFieldRow, kFieldColumn));
  ASSERT_TRUE(dosbox.WaitForStatus(status, 2)) << dosbox.LastScreen().Describe();
  EXPECT_EQ(status, 0);
}

// The program relies on DOS 3.1 (its own path after the environment, the file and
// memory calls): an older DOS is told so and the boot stops with status 3; 3.10
// itself is enough.
TEST(DosBoxSmallPc, AnOlderDosIsToldWhatTheProgramNeeds) {
  DosBoxSession dosbox({"VER SET 3 0", "TGWGUARD.EXE > OUT.TXT", "VER SET 3 10", "TGWGUARD.EXE"});
  ASSERT_TRUE(dosbox.Start()) << dosbox.Error();
  int status = -1;
  ASSERT_TRUE(dosbox.WaitForStatus(status, 1)) << dosbox.LastScreen().Describe();
  EXPECT_EQ(status, 3);
  EXPECT_EQ(testing_support::ReadWholeFile(dosbox.DriveFile("OUT.TXT")), "This program needs DOS 3.1 or later.\r\n");
  EXPECT_TRUE(WaitForScreen(dosbox, expected::kFirstSetupScreen, true));
}

}  // namespace
}  // namespace dos_tests
