#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/version_texts.h"
#include "screens/screens.h"
#include "tests/flows/screen_checks.h"
#include "tests/support/scripted_device.h"

namespace {

using testing_support::ExpectedScreen;
using testing_support::Repeated;

class ScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console::ProgramVersion = "1.00";
    console::ProgramDate = "04-05-1992";
  }

  testing_support::ScriptedDevice device_;
  console::Console console_{device_};
};

TEST_F(ScreensTest, HelpScreenCellForCell) {
  screens::ShowHelpScreen(console_);

  const std::string underline = Repeated('\xC4', 33);
  const std::string note_indent = Repeated(' ', 28);
  EXPECT_TRUE(ExpectedScreen(0x07)
                  .Put({{1, 1, "TREVOXI GATEWARDS (TGW/RX) HELP:", 0x1F},
                        {2, 1, underline, 0x09},
                        {5, 1, "      TGW/RX offers the following command-line parameters:", 0x0A},
                        {8, 20, "/HELP ", 0x07},
                        {8, 26, " - This help screen", 0x0F},
                        {9, 20, "/VER ", 0x07},
                        {9, 25, "  - Version and other information", 0x0F},
                        {10, 20, "/RESET ", 0x07},
                        {10, 27, "- Allows you to change the current password. ", 0x0F},
                        {11, 1, note_indent, 0x0F},
                        {11, 29, "NOTE:  The OLD password is required.", 0x0F},
                        {13, 1, "A note of securety:  ", 0x0A},
                        {13, 22, "TGW/RX protects the system password from being hacked.", 0x02},
                        {14, 1, "The password is encrypt using an impossible to hack scheme.", 0x02},
                        {16, 1, "Thank-you for choosing TGW/RX to protect your valubale data!!", 0x0B},
                        {17, 1, "Refer to the TGW/RX MANUAL for more information.", 0x03}})
                  .Matches(console_.Screen()));
  EXPECT_EQ(console_.Screen().CursorRow(), 18);
  EXPECT_EQ(console_.Screen().CursorColumn(), 1);
  EXPECT_EQ(device_.Bells(), 1);
}

TEST_F(ScreensTest, VersionScreenCellForCell) {
  screens::ShowVersionScreen(console_);

  const std::string underline = Repeated('\xC4', 41);
  EXPECT_TRUE(ExpectedScreen(0x07)
                  .Put({{1, 1, "TREVOXI GATEWARDS ADDITIONAL INFORMATION:", 0x1F},
                        {2, 1, underline, 0x09},
                        {5, 1, "TGW/RX VERSION:  ", 0x0F},
                        {5, 18, "1.00/04-05-1992", 0x07}})
                  .Matches(console_.Screen()));
  EXPECT_EQ(console_.Screen().CursorRow(), 6);
  EXPECT_EQ(console_.Screen().CursorColumn(), 1);
  EXPECT_EQ(device_.Bells(), 1);
}

}  // namespace
