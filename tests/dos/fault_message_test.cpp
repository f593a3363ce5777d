// A fault that ends TGWGUARD.EXE with a status other than 0 is told on the screen,
// and the message stays there until a key is pressed or some seconds have passed:
// the boot's batch file starts the program again at once.
#include <gtest/gtest.h>

#include <string>

#include "store/verifier.h"
#include "tests/dos/dos_steps.h"

namespace dos_tests {
namespace {

// Without a memory manager and with DOS's memory held by LOADFIX, the check has
// no memory. The batch file starts the lock again at once, as the boot's loop
// does: the message is not drawn over by the picture until a key is pressed.
TEST(DosBoxFaultMessage, StaysOnTheScreenUntilAKeyIsPressed) {
  DosBoxSession dosbox({"TGWGUARD.EXE", "LOADFIX -400", "TGWGUARD.EXE", "TGWGUARD.EXE", "LOADFIX -F"},
                       "fixed 50000", kConventionalOnly);
  ASSERT_TRUE(dosbox.Start()) << dosbox.Error();
  FirstSetup(dosbox, "Pass9", "Pass9");
  int status = -1;
  ASSERT_TRUE(dosbox.WaitForStatus(status, 0)) << dosbox.LastScreen().Describe();
  WaitForLock(dosbox);
  ASSERT_TRUE(dosbox.TypeEntry("Pass9", kFieldRow, kFieldColumn));
  const std::string message = "Error. Could not check the password: not enough memory";
  ASSERT_TRUE(dosbox.WaitForText(1, 1, message)) << dosbox.LastScreen().Describe();
  // Looked at for a while, a screen at a time: never the lock again.
  EXPECT_FALSE(dosbox.WaitFor([&](const Image& shot) { return dosbox.Reader().Read(shot).Text(1, 1, 6) != "Error."; },
                              3s))
      << dosbox.LastScreen().Describe();
  EXPECT_FALSE(dosbox.Ended(2));
  ASSERT_TRUE(dosbox.Key("space"));
  ASSERT_TRUE(dosbox.WaitForStatus(status, 2)) << dosbox.LastScreen().Describe();
  EXPECT_EQ(status, 3);
  WaitForLock(dosbox);
}

// A record of the Linux program (128 MiB of hash) in the DOS program's file, on a
// PC of 16 MB: not a lack of memory that freeing some would mend, but a record
// this PC cannot check. Untouched, the message ends by itself.
TEST(DosBoxFaultMessage, ARecordOfTheLinuxProgramCannotBeCheckedOnThisPc) {
  DosBoxSession dosbox({"TGWGUARD.EXE"});
  std::string program = testing_support::ReadWholeFile(dosbox.DriveFile("TGWGUARD.EXE"));
  const std::size_t record = testing_support::RecordOffset(program);
  ASSERT_NE(record, std::string::npos);
  store::Verifier linux_made;
  ASSERT_TRUE(store::MakeVerifier("Pass9", linux_made));
  ASSERT_EQ(linux_made.text[0], 'A');
  program.replace(record, testing_support::kRecordLength,
                  std::string(linux_made.View()) + std::string(testing_support::kRecordLength - linux_made.length, '\0'));
  ASSERT_TRUE(testing_support::WriteWholeFile(dosbox.DriveFile("TGWGUARD.EXE"), program));
  ASSERT_TRUE(dosbox.Start()) << dosbox.Error();

  WaitForLock(dosbox);
  ASSERT_TRUE(dosbox.TypeEntry("Pass9", kFieldRow, kFieldColumn));
  ASSERT_TRUE(dosbox.WaitForText(1, 1, "Error. This record cannot be checked on this PC."))
      << dosbox.LastScreen().Describe();
  EXPECT_FALSE(dosbox.Ended(0));
  int status = -1;
  ASSERT_TRUE(dosbox.WaitForStatus(status, 0, 60s)) << "no end without a key";
  EXPECT_EQ(status, 3);
}

}  // namespace
}  // namespace dos_tests
