// TGWGUARD.EXE in a second emulator, DOSBox-X, which is stricter than Debian's
// DOSBox and can be a 286 or a PC with little memory: the help and version
// screens, the first setup, a wrong old password refused, the lock with the break
// keys and the right password, the processor check, and little memory without
// extended memory.
#include <gtest/gtest.h>

#include <string>

#include "tests/dos/dos_steps.h"
#include "tests/dos/dosbox_x_run.h"

namespace dos_tests {
namespace {

std::string RecordOf(const DosBoxXRun& run) {
  const std::string program = run.File("TGWGUARD.EXE");
  const std::size_t record = testing_support::RecordOffset(testing_support::ReadWholeFile(
      std::string(TGW_DOS_BUILD) + "/TGWGUARD.EXE"));
  return record == std::string::npos || program.size() < record + testing_support::kRecordLength
             ? std::string()
             : program.substr(record, testing_support::kRecordLength);
}

TEST(SecondEmulator, HelpAndVersionEndWithStatusZero) {
  DosBoxXRun run({"TGWGUARD.EXE /HELP", "TGWGUARD.EXE /ver"});
  run.WaitEnded(0).WaitEnded(1);
  ASSERT_TRUE(run.Run()) << run.Error();
  ASSERT_EQ(run.StepsDone(), run.StepCount()) << run.Output();
  EXPECT_EQ(run.Status(0), 0);
  EXPECT_EQ(run.Status(1), 0);
  EXPECT_EQ(run.File("TGWGUARD.EXE"), testing_support::ReadWholeFile(std::string(TGW_DOS_BUILD) + "/TGWGUARD.EXE"));
}

// The first setup stores a fitted record; /RESET with a wrong old password ends
// with status 1; the lock ignores Ctrl+C, Ctrl+Break of the 84-key keyboard and
// Ctrl+Page Up (no "Terminate batch job", nothing added to the entry) and takes
// the right password.
TEST(SecondEmulator, FirstSetupThenAWrongOldPasswordThenTheLockPastTheBreakKeys) {
  DosBoxXRun run({"TGWGUARD.EXE", "TGWGUARD.EXE /RESET", "TGWGUARD.EXE"});
  run.WaitStarted(0).Type("Pass9\rPass9\r").WaitEnded(0);
  run.WaitStarted(1).Type("Pass8\r").WaitEnded(1);
  run.WaitStarted(2)
      .Chord({"CTRL", "C"})
      .Chord({"CTRL", "SCROLL_LOCK"})
      .Chord({"CTRL", "PAGE_UP"})
      .Type("pass9\r")
      .WaitEnded(2);
  ASSERT_TRUE(run.Run()) << run.Error();
  ASSERT_EQ(run.StepsDone(), run.StepCount()) << run.Output();
  EXPECT_EQ(run.Status(0), 0);
  const std::string record = RecordOf(run);
  EXPECT_GT(FittedPasses(record.empty() ? '?' : record[0]), 0) << record;
  EXPECT_EQ(run.Status(1), 1) << "a wrong old password is refused";
  EXPECT_EQ(run.Status(2), 0);
  EXPECT_EQ(run.Output().find("Terminate batch job"), std::string::npos) << run.Output();
}

// The 101-key keyboard's Ctrl+Break (Ctrl+Pause) matches no trap: in the lock it
// does nothing, the entry goes on around it, and no "Terminate batch job" follows.
// At DOS's own PAUSE the same key ends the pause (the BIOS leaves an empty key for
// it), which shows that the emulator sent it.
TEST(SecondEmulator, Ctrl101BreakDoesNothingInTheLock) {
  DosBoxXRun run({"TGWGUARD.EXE", "TGWGUARD.EXE", "PAUSE"});
  run.WaitStarted(0).Type("Pass9\rPass9\r").WaitEnded(0);
  run.WaitStarted(1).Type("pa").Chord({"CTRL", "PAUSE"}).Type("ss9\r").WaitEnded(1);
  run.WaitStarted(2).WaitOutput("Press any key").Chord({"CTRL", "PAUSE"}).WaitEnded(2);
  ASSERT_TRUE(run.Run()) << run.Error();
  ASSERT_EQ(run.StepsDone(), run.StepCount()) << "Ctrl+Pause never reached DOS: " << run.Output();
  EXPECT_EQ(run.Status(0), 0);
  EXPECT_EQ(run.Status(1), 0) << "the entry took pass9 around it: " << run.Output();
  EXPECT_EQ(run.Output().find("Terminate batch job"), std::string::npos) << run.Output();
}

TEST(SecondEmulator, A286IsToldTheProgramNeedsA386) {
  DosBoxXRun run({"TGWGUARD.EXE > OUT.TXT"}, {.cputype = "286"});
  run.WaitEnded(0);
  ASSERT_TRUE(run.Run()) << run.Error();
  ASSERT_EQ(run.StepsDone(), run.StepCount()) << "it hung: " << run.Output();
  EXPECT_EQ(run.Status(0), 3);
  EXPECT_NE(run.Output().find("This program needs an 80386 or later."), std::string::npos) << run.Output();
}

// No extended or expanded memory, and conventional memory held by LOADFIX down to
// what a PC with a few drivers has: the first setup and the lock still work.
TEST(SecondEmulator, LittleConventionalMemoryWithoutAManagerSetsAndChecksThePassword) {
  DosBoxXRun run({"LOADFIX -190", "TGWGUARD.EXE", "TGWGUARD.EXE"}, {.xms = false, .ems = false});
  run.WaitStarted(1).Type("Pass9\rPass9\r").WaitEnded(1);
  run.WaitStarted(2).Type("Pass9\r").WaitEnded(2);
  ASSERT_TRUE(run.Run()) << run.Error();
  ASSERT_EQ(run.StepsDone(), run.StepCount()) << run.Output();
  EXPECT_EQ(run.Status(1), 0) << run.Output();
  EXPECT_EQ(run.Status(2), 0) << run.Output();
}

}  // namespace
}  // namespace dos_tests
