/*
 * Draws the help and version screens through a real console on a scripted device, then compares
 * the text and colours with an expected screen, and the cursor position and bell count with fixed
 * numbers. No keys are scripted, as neither screen is given any input here.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "screens/screens.h"
#include "tests/support/expected_screens.h"
#include "tests/flows/screen_checks.h"
#include "tests/support/scripted_device.h"

namespace {

using testing_support::ExpectedScreen;
using testing_support::Repeated;

class ScreensTest : public ::testing::Test {
 protected:
  // Declared before the console, since members are built in this order and the console is
  // constructed from it.
  testing_support::ScriptedDevice device_;
  console::Console console_{device_};
};

TEST_F(ScreensTest, HelpScreenCellForCell) {
  screens::ShowHelpScreen(console_);

  // The blanks before the note are written too, in the note's colour.
  EXPECT_TRUE(ExpectedScreen(0x07)
                  .PutSegments(expected::kHelpScreen)
                  .Put({{11, 1, Repeated(' ', 28), 0x0F}})
                  .Matches(console_.Screen()));
  EXPECT_EQ(console_.Screen().CursorRow(), 18);
  EXPECT_EQ(console_.Screen().CursorColumn(), 1);
  EXPECT_EQ(device_.Bells(), 1);
}

TEST_F(ScreensTest, VersionScreenCellForCell) {
  screens::ShowVersionScreen(console_);

  EXPECT_TRUE(ExpectedScreen(0x07)
                  .PutSegments(expected::kVersionScreen)
                  .Matches(console_.Screen()));
  EXPECT_EQ(console_.Screen().CursorRow(), 6);
  EXPECT_EQ(console_.Screen().CursorColumn(), 1);
  EXPECT_EQ(device_.Bells(), 1);
}

}  // namespace
