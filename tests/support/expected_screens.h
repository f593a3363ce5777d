// The screens as the program draws them, cell for cell, shared by the tests that
// run it on a terminal and those that run it as a DOS program.
#pragma once

#include <string_view>

namespace expected {

// Text at a place on the screen; `repeat` copies of it one after the other.
struct Segment {
  // Rows and columns count from 1 in these tables: the top left cell is {1, 1}, and the text runs
  // rightwards from `column`.
  int row;
  int column;
  // One byte is one cell, so size() times `repeat` is the segment's width.
  std::string_view text;  // code page 437
  // VGA text attribute, background in the high digit and foreground in the low one: 0x1F is white
  // on blue, 0x4E yellow on red.
  int attribute;
  // {2, 1, "\xC4", 0x09, 33} covers columns 1 to 33 of row 2.
  int repeat = 1;
};

// A row is split where its attribute changes: "/HELP " takes columns 20 to 25, so its description
// starts at 26. Blanks and odd spellings are part of the expected cells, so neither can be tidied
// here alone.
inline constexpr Segment kHelpScreen[] = {
    {1, 1, "TREVOXI GATEWARDS (TGW/RX) HELP:", 0x1F},
    {2, 1, "\xC4", 0x09, 33},
    {5, 1, "      TGW/RX offers the following command-line parameters:", 0x0A},
    {8, 20, "/HELP ", 0x07},
    {8, 26, " - This help screen", 0x0F},
    {9, 20, "/VER ", 0x07},
    {9, 25, "  - Version and other information", 0x0F},
    {10, 20, "/RESET ", 0x07},
    {10, 27, "- Allows you to change the current password. ", 0x0F},
    {11, 29, "NOTE:  The OLD password is required.", 0x0F},
    {13, 1, "A note of securety:  ", 0x0A},
    {13, 22, "TGW/RX protects the system password from being hacked.", 0x02},
    {14, 1, "The password is encrypt using an impossible to hack scheme.", 0x02},
    {16, 1, "Thank-you for choosing TGW/RX to protect your valubale data!!", 0x0B},
    {17, 1, "Refer to the TGW/RX MANUAL for more information.", 0x03},
};

// The rule under the title is as long as the title, 41 cells. "TGW/RX VERSION:  " takes 17 with
// its two trailing blanks, which puts the number at column 18.
inline constexpr Segment kVersionScreen[] = {
    {1, 1, "TREVOXI GATEWARDS ADDITIONAL INFORMATION:", 0x1F},
    {2, 1, "\xC4", 0x09, 41},
    {5, 1, "TGW/RX VERSION:  ", 0x0F},
    {5, 18, "1.00/04-05-1992", 0x07},
};

// The prompt with its bracket fills columns 1 to 15, the shaded entry field 16 to 30, and the
// closing bracket stands at 31; another field length would move that bracket too.
inline constexpr Segment kFirstSetupScreen[] = {
    {1, 1, "Password Information area not found!", 0x0B},
    {6, 1, "New Password: [", 0x0F},
    {6, 16, "\xB0", 0x4E, 15},
    {6, 31, "]", 0x0F},
};

// Shares no cell with kFirstSetupScreen, which ends at row 6, so both can hold on one screen. The
// 18-cell prompt shifts the field to columns 19 to 33.
inline constexpr Segment kVerifyPrompt[] = {
    {7, 1, "Verify Password: [", 0x0F},
    {7, 19, "\xB0", 0x4E, 15},
    {7, 34, "]", 0x0F},
};

// The lock picture with the version box drawn into it, as first painted: the
// entry field empty.
inline constexpr Segment kLockPicture[] = {
    {8, 19, "\xDB", 0x19},
    {8, 20, "\xDF", 0x49, 40},
    {8, 60, "\xDB", 0x19},
    {9, 19, "\xDB", 0x19},
    {9, 20, " ", 0x49, 11},
    {9, 31, "TREVOXI GATEWARDS", 0x4B},
    {9, 48, " ", 0x4B, 12},
    {9, 60, "\xDB", 0x19},
    {10, 19, "\xDB", 0x19},
    {10, 20, " ", 0x49, 10},
    {10, 30, "\xC4", 0x48, 19},
    {10, 49, " ", 0x49, 11},
    {10, 60, "\xDB", 0x19},
    {11, 19, "\xDB", 0x19},
    {11, 20, " ", 0x49, 14},
    {11, 34, "Version 1.00", 0x4A},
    {11, 46, " ", 0x49, 14},
    {11, 60, "\xDB", 0x19},
    {12, 19, "\xDB", 0x19},
    {12, 20, " ", 0x49, 7},
    {12, 27, "\xC4", 0x49, 25},
    {12, 52, " ", 0x49, 8},
    {12, 60, "\xDB", 0x19},
    {13, 19, "\xDB", 0x19},
    {13, 20, " ", 0x49, 40},
    {13, 60, "\xDB", 0x19},
    {14, 19, "\xDB", 0x19},
    {14, 20, " ", 0x49, 7},
    {14, 27, "\xC4", 0x49, 25},
    {14, 52, " ", 0x49, 8},
    {14, 60, "\xDB", 0x19},
    {15, 19, "\xDB", 0x19},
    {15, 20, " ", 0x49, 13},
    {15, 33, "Enter Password:", 0x4E},
    {15, 48, " ", 0x4E, 12},
    {15, 60, "\xDB", 0x19},
    {16, 19, "\xDB", 0x19},
    {16, 20, " ", 0x49, 12},
    {16, 32, "[", 0x4F},
    {16, 33, "\xB0", 0x4E, 15},
    {16, 48, "]", 0x4F},
    {16, 49, " ", 0x4F, 11},
    {16, 60, "\xDB", 0x19},
    {17, 19, "\xDB", 0x19},
    {17, 20, "\xDC", 0x49, 40},
    {17, 60, "\xDB", 0x19},
    {9, 61, "\xDB", 0x08},
    {10, 61, "\xDB", 0x08},
    {11, 61, "\xDB", 0x08},
    {12, 61, "\xDB", 0x08},
    {13, 61, "\xDB", 0x08},
    {14, 61, "\xDB", 0x08},
    {15, 61, "\xDB", 0x08},
    {16, 61, "\xDB", 0x08},
    {17, 61, "\xDB", 0x08},
    {18, 20, "\xDF", 0x08, 42},
};

// The first message is 29 cells with its trailing blanks, so the second follows at column 30.
inline constexpr Segment kHaltScreen[] = {
    {1, 1, "Incorrect Password Entered.  ", 0x03},
    {1, 30, "System Halted. . .", 0x0B},
    {2, 1, "Reboot System.", 0x0F},
};

// "OLD Password: [" is 15 cells, so the field lies at columns 16 to 30 as in kFirstSetupScreen.
inline constexpr Segment kChangeScreen[] = {
    {1, 1, "Password Change Requested.", 0x0B},
    {2, 1, "You must enter your old password first, then change the password.", 0x03},
    {6, 1, "OLD Password: [", 0x0F},
    {6, 16, "\xB0", 0x4E, 15},
    {6, 31, "]", 0x0F},
};

}  // namespace expected
