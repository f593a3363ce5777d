/*
 * Runs the first-setup flow on a private program copy with scripted keys, then compares the
 * outcome, the painted cells and the file's bytes. Keys are queued before Run, because the flow
 * reads them while it runs and ends with kTerminalLost once it waits for a key that never comes.
 * The fixture is built anew for each test, so no stored password carries over.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "console/console.h"
#include "flows/flows.h"
#include "store/password_store.h"
#include "store/verifier.h"
#include "tests/support/program_copy.h"
#include "tests/flows/screen_checks.h"
#include "tests/support/scripted_device.h"

namespace {

using flows::Outcome;
using testing_support::HoldsRuns;
using testing_support::Repeated;

const std::string kShades = Repeated('\xB0', 15);

class FirstSetupTest : public ::testing::Test {
 protected:
  // As the main path starts it: screen cleared, the record loaded (and found empty).
  flows::FlowResult Run() {
    console_.ClearScreen();
    store::Verifier verifier;
    EXPECT_EQ(store::LoadPassword(program_.File(), verifier).status, store::StoreStatus::kOk);
    // Length zero means no password is set, which is the state a first setup starts from.
    EXPECT_EQ(verifier.length, 0u);
    return flows::RunFirstSetup(console_, program_.File());
  }

  testing_support::ProgramCopy program_;
  testing_support::ScriptedDevice device_;
  // Keep device_ above this member: members are built in declaration order, and the console is
  // constructed from the device.
  console::Console console_{device_};
};

TEST_F(FirstSetupTest, StoresThePasswordTypedTwiceInEitherCase) {
  device_.Type("abc123\rABC123\r");

  EXPECT_EQ(Run().outcome, Outcome::kPasswordSet);

  // Each typed character turns one of 15 field cells from shade to block: six give blocks in
  // columns 16 to 21 and shades in 22 to 30. The verify prompt is three cells longer, so its field
  // starts at 19.
  EXPECT_TRUE(HoldsRuns(console_.Screen(),
                        {{1, 1, "Password Information area not found!", 0x0B},
                         {6, 1, "New Password: [", 0x0F},
                         {6, 16, Repeated('\xDB', 6), 0x49},
                         {6, 22, Repeated('\xB0', 9), 0x4E},
                         {6, 31, "]", 0x0F},
                         {7, 1, "Verify Password: [", 0x0F},
                         {7, 19, Repeated('\xDB', 6), 0x49},
                         {7, 25, Repeated('\xB0', 9), 0x4E},
                         {7, 34, "]", 0x0F},
                         {9, 1, "Remember your password!", 0x87}}));
  const store::Verifier stored = program_.Stored();
  EXPECT_TRUE(store::VerifyPassword("abc123", stored.View()));
  EXPECT_TRUE(store::VerifyPassword("aBc123", stored.View()));
}

TEST_F(FirstSetupTest, DifferentEntriesStartOverAndWriteNothing) {
  const auto before = program_.Bytes();
  device_.Type("abc\rabd\r");

  EXPECT_EQ(Run().outcome, Outcome::kStartOver);

  EXPECT_EQ(program_.Bytes(), before);
}

struct AskAgainCase {
  const char* name;
  std::string_view keys;
  std::uint8_t prompt_attribute;  // white on whatever background the last field left

  friend void PrintTo(const AskAgainCase& c, std::ostream* out) { *out << c.name; }
};

class FirstSetupAskAgainTest : public FirstSetupTest, public ::testing::WithParamInterface<AskAgainCase> {};

TEST_P(FirstSetupAskAgainTest, AnEmptyEntryAsksForTheFirstOneAgain) {
  const auto before = program_.Bytes();
  device_.Type(GetParam().keys);

  EXPECT_EQ(Run().outcome, Outcome::kTerminalLost);  // waiting for the first entry again

  const std::uint8_t prompt = GetParam().prompt_attribute;
  EXPECT_TRUE(HoldsRuns(console_.Screen(),
                        {{6, 1, "New Password: [", prompt}, {6, 16, kShades, 0x4E}, {6, 31, "]", prompt}}));
  EXPECT_EQ(device_.last_frame.cursor_row, 6);
  EXPECT_EQ(device_.last_frame.cursor_column, 16);
  EXPECT_EQ(program_.Bytes(), before);
}

// EmptySecond shows that an accepted "abc" is dropped when the second entry is empty. Erasing by
// backspace leaves a black background (0x0F), while the other two cases keep the field's red
// (0x4F).
INSTANTIATE_TEST_SUITE_P(
    Entries, FirstSetupAskAgainTest,
    ::testing::Values(AskAgainCase{"EmptyFirst", "\r", 0x4F}, AskAgainCase{"EmptySecond", "abc\r\r", 0x4F},
                      AskAgainCase{"FirstErasedByBackspace", "a\b\r", 0x0F}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
