// A fresh program asks for a password twice, keeps only its verifier in its own
// file, and locks from the next start on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

bool IsPrintable(char c) { return c >= 0x20 && c <= 0x7E; }

// Two starts of one copy: the first stores the password, and the second can know it only from the
// copy's file.
TEST(EndToEndFirstSetup, StoresTheVerifierAndTheNextStartLocks) {
  ProgramCopy copy;
  // Taken before the first start, as the reference for every byte that setup must leave alone.
  const std::string factory = copy.Bytes();
  const std::size_t record = copy.RecordOffset();
  // Checked first because substr throws when its start lies past the end of the string.
  ASSERT_NE(record, std::string::npos);
  {
    TmuxSession session(copy.Run());
    ASSERT_EQ(session.Error(), "");
    // The label fills columns 1 to 15, so the field's first cell is column 16; the longer verify
    // label, 18 characters, puts its field at column 19.
    ASSERT_TRUE(WaitForText(session, 6, 1, "New Password: [")) << session.LastCapture().Describe();
    EXPECT_EQ(Differences(session.Capture(), kFirstSetupScreen, true), "");
    // Each typed character is a light-blue block on the field's red.
    ASSERT_TRUE(TypeIntoField(session, "Pass9", 6, 16));
    // Attribute 0x49 is background 4 (red) with foreground 9 (light blue), expected on five cells,
    // one for each character of "Pass9".
    EXPECT_EQ(Differences(session.Capture(), std::vector<Segment>{{6, 16, "\xDB", 0x49, 5}}, false), "");
    ASSERT_TRUE(session.SendKey("Enter"));
    ASSERT_TRUE(WaitForText(session, 7, 1, "Verify Password: [")) << session.LastCapture().Describe();
    EXPECT_EQ(Differences(session.Capture(), kVerifyPrompt, false), "");
    // Letter case does not count.
    ASSERT_TRUE(TypeEntry(session, "pASS9", 7, 19));
    ASSERT_TRUE(session.WaitForEnd()) << session.Capture().Describe();
    EXPECT_EQ(session.Status().exit_status, 0);
    const PaneCapture capture = session.Capture();
    EXPECT_EQ(Differences(capture, std::vector<Segment>{{9, 1, "Remember your password!", 0x87}}, false), "")
        << capture.Describe();
  }

  const std::string saved = copy.Bytes();
  // Equal sizes let the offset found in the factory file serve for the saved one as well.
  ASSERT_EQ(saved.size(), factory.size());
  const std::string stored = saved.substr(record, kRecordLength);
  // The stored text fills bytes 0 to 28 of the record, and byte 29 must be its terminating zero.
  EXPECT_TRUE(std::all_of(stored.begin(), stored.begin() + 29, IsPrintable)) << stored;
  EXPECT_EQ(stored[29], '\0');
  // Together with the next check this confines the change to the record, so the rest of the
  // executable stays byte for byte the same.
  EXPECT_EQ(saved.substr(0, record), factory.substr(0, record));
  EXPECT_EQ(saved.substr(record + kRecordLength), factory.substr(record + kRecordLength));

  TmuxSession lock(copy.Run());
  ASSERT_EQ(lock.Error(), "");
  ASSERT_TRUE(WaitForText(lock, 11, 34, "Version 1.00")) << lock.LastCapture().Describe();
  const PaneCapture picture = lock.Capture();
  EXPECT_EQ(Differences(picture, kLockPicture, false), "") << picture.Describe();
  EXPECT_FALSE(picture.cursor_visible);
  // A third mix of cases, matching neither entry typed at setup, shows that the stored verifier
  // ignores case too.
  ASSERT_TRUE(TypeEntry(lock, "PaSS9", 16, 33));
  ASSERT_TRUE(lock.WaitForEnd()) << lock.Capture().Describe();
  EXPECT_EQ(lock.Status().exit_status, 0);
  const PaneCapture cleared = lock.Capture();
  // No segments are listed, so the unlocked screen is expected to hold nothing.
  EXPECT_EQ(Differences(cleared, {}, true), "") << cleared.Describe();
  EXPECT_EQ(copy.Bytes(), saved) << "unlocking writes nothing";
}

}  // namespace
}  // namespace e2e
