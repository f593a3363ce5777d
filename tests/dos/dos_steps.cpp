/*
 * Carries out the steps that the DOSBox tests have in common, on top of a running session. Waiting
 * means taking screenshots until the wanted segments match, and the entry field is judged by its
 * 15 cells: B0h where empty, DBh where a character was typed. The setup and lock steps use fatal
 * assertions, which end the step but not the calling test.
 */
#include "tests/dos/dos_steps.h"

#include <algorithm>
#include <vector>

namespace dos_tests {

bool FieldEmpty(const TextScreen& screen) {
  return screen.Text(kFieldRow, kFieldColumn, 15) == std::string(15, '\xB0');
}

int BlocksInField(const TextScreen& screen) {
  const std::string field = screen.Text(kFieldRow, kFieldColumn, 15);
  return static_cast<int>(std::count(field.begin(), field.end(), '\xDB'));
}

::testing::AssertionResult WaitForScreen(DosBoxSession& dosbox, std::span<const expected::Segment> segments,
                                         bool whole_screen, int blank_attribute) {
  // Kept outside the lambda so that a timeout reports how the last screenshot differed.
  std::string differences;
  if (dosbox.WaitFor([&](const Image& shot) {
        differences = Differences(dosbox.Reader(), shot, segments, whole_screen, blank_attribute);
        return differences.empty();
      })) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << differences << dosbox.LastScreen().Describe();
}

void FirstSetup(DosBoxSession& dosbox, const std::string& password, const std::string& again) {
  ASSERT_TRUE(WaitForScreen(dosbox, expected::kFirstSetupScreen, true));
  // Each typed character is a light-blue block on the field's red.
  ASSERT_TRUE(dosbox.TypeIntoField(password, 6, 16)) << dosbox.LastScreen().Describe();
  EXPECT_EQ(Differences(dosbox.Reader(), dosbox.LastShot(),
                        std::vector<expected::Segment>{{6, 16, "\xDB", 0x49, static_cast<int>(password.size())}}, false),
            "");
  ASSERT_TRUE(dosbox.Key("Return"));
  ASSERT_TRUE(WaitForScreen(dosbox, expected::kVerifyPrompt, false));
  ASSERT_TRUE(dosbox.TypeEntry(again, 7, 19)) << dosbox.LastScreen().Describe();
}

void WaitForLock(DosBoxSession& dosbox) {
  ASSERT_TRUE(WaitForScreen(dosbox, expected::kLockPicture, false));
  ASSERT_TRUE(FieldEmpty(dosbox.LastScreen())) << dosbox.LastScreen().Describe();
}

// The record's format: one letter for each of 1 to 22 passes, then in steps of 4.
int FittedPasses(char letter) {
  // Lower-case a is absent and gives 0. Z, at index 21, is 22 passes; b, at 22, is 24; z, at 46,
  // is 24 + 4 * 24 = 120.
  const std::string_view letters = "EFGHIJKLMNOPQRSTUVWXYZbcdefghijklmnopqrstuvwxyz";
  const std::size_t row = letters.find(letter);
  if (row == std::string_view::npos) return 0;
  return row < 22 ? static_cast<int>(row) + 1 : 24 + 4 * (static_cast<int>(row) - 22);
}

}  // namespace dos_tests
