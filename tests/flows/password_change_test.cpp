#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "console/console.h"
#include "flows/flows.h"
#include "startup/dispatch.h"
#include "store/verifier.h"
#include "tests/support/program_copy.h"
#include "tests/support/program_with_secret7.h"
#include "tests/flows/screen_checks.h"
#include "tests/support/scripted_device.h"

namespace {

using flows::Outcome;
using testing_support::ExpectedScreen;
using testing_support::HoldsRuns;
using testing_support::ProgramCopy;
using testing_support::Repeated;

const std::string kShades = Repeated('\xB0', 15);
constexpr std::string_view kRejection =
    "Incorrect Password Entered.  The System Operator should change the password.";

class PasswordChangeTest : public testing_support::ProgramWithSecret7Test {
 protected:
  flows::FlowResult Run(const ProgramCopy& program) { return flows::RunPasswordChange(console_, program.File()); }

  testing_support::ScriptedDevice device_;
  console::Console console_{device_};
};

// The message keeps the background of the cleared screen and changes only the foreground: 0x49
// gives 0x4C on red, 0x0E gives 0x0C on black.
struct RejectCase {
  const char* name;
  std::string_view keys;
  std::uint8_t cleared;  // the background is whatever the field left
  std::uint8_t message;

  friend void PrintTo(const RejectCase& c, std::ostream* out) { *out << c.name; }
};

class PasswordChangeRejectTest : public PasswordChangeTest, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(PasswordChangeRejectTest, AWrongOldPasswordEndsWithStatusOneAndWritesNothing) {
  const auto before = with_password_->Bytes();
  device_.Type(GetParam().keys);

  const flows::FlowResult result = Run(*with_password_);

  EXPECT_EQ(result.outcome, Outcome::kChangeRejected);
  // Run has already painted the rejection; this step turns the outcome into exit status 1 and must
  // leave the screen as it is, with one bell in total.
  EXPECT_EQ(startup::FinishFlow(console_, with_password_->File(), result), 1);
  EXPECT_TRUE(ExpectedScreen(GetParam().cleared).Put({{1, 1, kRejection, GetParam().message}}).Matches(
      console_.Screen()));
  EXPECT_EQ(device_.Bells(), 1);
  EXPECT_EQ(with_password_->Bytes(), before);
}

INSTANTIATE_TEST_SUITE_P(Entries, PasswordChangeRejectTest,
                         ::testing::Values(RejectCase{"OnTheFieldsRed", "Secret8\r", 0x49, 0x4C},
                                           RejectCase{"AfterABackspace", "Secret8x\b\r", 0x0E, 0x0C}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PasswordChangeTest, WithNoPasswordSetEveryOldPasswordIsRejected) {
  // A fresh copy has no password set, so even an entry that fills all 15 field cells must not
  // match the empty record.
  ProgramCopy factory;
  device_.Type("123456789012345\r");

  EXPECT_EQ(Run(factory).outcome, Outcome::kChangeRejected);
  EXPECT_EQ(testing_support::RowText(console_.Screen(), 1, 1, static_cast<int>(kRejection.size())), kRejection);
}

TEST_F(PasswordChangeTest, AnEmptyOldEntryAsksAgainWhiteOnRed) {
  device_.Type("\r");

  EXPECT_EQ(Run(*with_password_).outcome, Outcome::kTerminalLost);

  EXPECT_TRUE(HoldsRuns(console_.Screen(), {{1, 1, "Password Change Requested.", 0x0B},
                                            {2, 1, "You must enter your old password first, then change the password.", 0x03},
                                            {6, 1, "OLD Password: [", 0x4F},
                                            {6, 16, kShades, 0x4E},
                                            {6, 31, "]", 0x4F}}));
  EXPECT_EQ(device_.last_frame.cursor_row, 6);
  EXPECT_EQ(device_.last_frame.cursor_column, 16);
}

TEST_F(PasswordChangeTest, DifferentNewEntriesBringTheNewPromptBackOverTheVerifyLine) {
  const auto before = with_password_->Bytes();
  // Unlike first setup, a mismatch does not end this flow. The verify field covered columns 19 to
  // 33 with its bracket at 34; the NEW line redraws only up to 31, so the blocks for "abd" in 19
  // to 21 vanish and columns 32 to 34 remain.
  device_.Type("secret7\rabc\rabd\r");

  EXPECT_EQ(Run(*with_password_).outcome, Outcome::kTerminalLost);  // waiting for NEW again

  // The NEW line is three cells shorter: the verify line's last field cells and
  // bracket stay.
  EXPECT_TRUE(HoldsRuns(console_.Screen(), {{7, 1, "NEW Password: [", 0x0F},
                                            {7, 16, kShades, 0x4E},
                                            {7, 31, "]", 0x0F},
                                            {7, 32, "\xB0\xB0", 0x4E},
                                            {7, 34, "]", 0x0F}}));
  EXPECT_EQ(device_.last_frame.cursor_row, 7);
  EXPECT_EQ(device_.last_frame.cursor_column, 16);
  EXPECT_EQ(with_password_->Bytes(), before);
}

TEST_F(PasswordChangeTest, StoresTheNewPasswordInPlaceOfTheOld) {
  // A separate copy, because this test rewrites the record.
  ProgramCopy program;
  ASSERT_TRUE(program.SetPassword("Secret7"));
  device_.Type("SECRET7\rOther9\rOTHER9\r");

  EXPECT_EQ(Run(program).outcome, Outcome::kPasswordChanged);

  EXPECT_TRUE(ExpectedScreen(0x88).Put({{2, 1, "Remember your NEW password!", 0x88}}).Matches(console_.Screen()));
  // The cells on screen have foreground 8, but the console's current foreground is already back at
  // 7 when the flow returns.
  EXPECT_EQ(console_.Screen().Foreground(), 7);
  const store::Verifier stored = program.Stored();
  // The old password must stop working, and the new one must match in a casing that was never
  // typed.
  EXPECT_FALSE(store::VerifyPassword("Secret7", stored.View()));
  EXPECT_TRUE(store::VerifyPassword("other9", stored.View()));
}

}  // namespace
