// /RESET on a real terminal: the old password first, then the new one twice; the
// lock then knows only the new one. A wrong old password changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

constexpr std::string_view kOldPassword = "Secret7";
constexpr std::string_view kNewPassword = "Other8";

bool LockFieldEmpty(const PaneCapture& capture) {
  return capture.Text(16, 33, 15) == std::string(15, '\xB0') && capture.Text(11, 34, 12) == "Version 1.00";
}

class EndToEndPasswordChange : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(copy_.SetPassword(kOldPassword)); }

  static void WaitForOldPrompt(TmuxSession& session) {
    ASSERT_EQ(session.Error(), "");
    ASSERT_TRUE(WaitForText(session, 6, 1, "OLD Password: [")) << session.LastCapture().Describe();
    EXPECT_EQ(Differences(session.Capture(), kChangeScreen, true), "") << session.LastCapture().Describe();
  }

  ProgramCopy copy_;
};

TEST_F(EndToEndPasswordChange, NewPasswordReplacesTheOld) {
  const std::string before = copy_.Bytes();
  const std::size_t record = copy_.RecordOffset();
  {
    TmuxSession session(copy_.Run({"/RESET"}));
    WaitForOldPrompt(session);
    ASSERT_TRUE(TypeEntry(session, "sECRET7", 6, 16));  // any letter case
    ASSERT_TRUE(WaitForText(session, 7, 1, "NEW Password: [")) << session.LastCapture().Describe();
    ASSERT_TRUE(TypeEntry(session, kNewPassword, 7, 16));
    ASSERT_TRUE(WaitForText(session, 7, 1, "Verify Password: [")) << session.LastCapture().Describe();
    ASSERT_TRUE(TypeEntry(session, "OTHER8", 7, 19));
    ASSERT_TRUE(session.WaitForEnd()) << session.Capture().Describe();
    EXPECT_EQ(session.Status().exit_status, 0);
    const PaneCapture capture = session.Capture();
    EXPECT_EQ(Differences(capture, std::vector<Segment>{{2, 1, "Remember your NEW password!", 0x88}}, false),
              "")
        << capture.Describe();
  }
  const std::string after = copy_.Bytes();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_NE(after.substr(record, kRecordLength), before.substr(record, kRecordLength));
  EXPECT_EQ(after.substr(0, record), before.substr(0, record));
  EXPECT_EQ(after.substr(record + kRecordLength), before.substr(record + kRecordLength));

  TmuxSession lock(copy_.Run());
  ASSERT_EQ(lock.Error(), "");
  ASSERT_TRUE(lock.WaitFor(LockFieldEmpty)) << lock.LastCapture().Describe();
  ASSERT_TRUE(TypeEntry(lock, kOldPassword, 16, 33));
  // Rejected: a beep for the wrong entry and one as the lock is painted again.
  ASSERT_TRUE(lock.WaitForLog([](std::string_view log) { return Occurrences(log, "\a") >= 3; }));
  ASSERT_TRUE(lock.WaitFor(LockFieldEmpty)) << lock.LastCapture().Describe();
  EXPECT_FALSE(lock.Status().dead);
  ASSERT_TRUE(TypeEntry(lock, kNewPassword, 16, 33));
  ASSERT_TRUE(lock.WaitForEnd()) << lock.Capture().Describe();
  EXPECT_EQ(lock.Status().exit_status, 0);
}

TEST_F(EndToEndPasswordChange, WrongOldPasswordIsRejectedAndNothingWritten) {
  const std::string before = copy_.Bytes();
  TmuxSession session(copy_.Run({"/reset"}));
  WaitForOldPrompt(session);
  ASSERT_TRUE(TypeEntry(session, "Secret8", 6, 16));
  ASSERT_TRUE(session.WaitForEnd()) << session.Capture().Describe();
  EXPECT_EQ(session.Status().exit_status, 1);
  // Typed without a Backspace, the field's red is still the background: the screen
  // is cleared red and the message is light red on it.
  const PaneCapture capture = session.Capture();
  const Segment rejected[] = {
      {1, 1, "Incorrect Password Entered.  The System Operator should change the password.", 0x4C}};
  EXPECT_EQ(Differences(capture, rejected, true, 0x49), "") << capture.Describe();
  EXPECT_EQ(copy_.Bytes(), before);
}

}  // namespace
}  // namespace e2e
