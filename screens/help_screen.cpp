/*
 * Draws the help screen from a constant table: clear, beep, then RunSteps prints the rows in
 * order. A colour set by one row holds for the rows after it until another changes it, so their
 * order matters.
 */
#include "screens/screen_steps.h"
#include "screens/screens.h"

namespace screens {

namespace {

// An option line takes two rows because a row carries one colour pair: "/HELP " in colour 7 from
// column 20 without a newline, then its description in 15 on the same line. Empty text with a
// newline gives a blank line.
constexpr ScreenStep kHelpSteps[] = {
    {15, 9, 0, "TREVOXI GATEWARDS (TGW/RX) HELP:", true},
    {9, 0, 0, Underline(33), true},
    {10, kKeep, 0, "", true},
    {kKeep, kKeep, 0, "", true},
    {kKeep, kKeep, 0, "      TGW/RX offers the following command-line parameters:", true},
    {kKeep, kKeep, 0, "", true},
    {kKeep, kKeep, 0, "", true},
    {7, kKeep, 20, "/HELP ", false},
    {15, kKeep, 0, " - This help screen", true},
    {7, kKeep, 20, "/VER ", false},
    {15, kKeep, 0, "  - Version and other information", true},
    {7, kKeep, 20, "/RESET ", false},
    {15, kKeep, 0, "- Allows you to change the current password. ", true},
    {kKeep, kKeep, 29, "NOTE:  The OLD password is required.", true},
    {kKeep, kKeep, 0, "", true},
    {10, kKeep, 0, "A note of securety:  ", false},
    {2, kKeep, 0, "TGW/RX protects the system password from being hacked.", true},
    {kKeep, kKeep, 0, "The password is encrypt using an impossible to hack scheme.", true},
    {kKeep, kKeep, 0, "", true},
    {11, kKeep, 0, "Thank-you for choosing TGW/RX to protect your valubale data!!", true},
    {3, kKeep, 0, "Refer to the TGW/RX MANUAL for more information.", true},
};

}  // namespace

void ShowHelpScreen(console::Console& console) {
  console.ClearScreen();
  console.Beep();
  RunSteps(console, kHelpSteps);
}

}  // namespace screens
