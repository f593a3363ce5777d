/*
 * Pins down how the text screen places characters, moves its cursor, scrolls and turns colour
 * numbers into attributes. Most of it is a table of cases: a case runs some calls on a fresh
 * screen, and one parameterised test then compares the cursor, a few probed cells and the total of
 * written cells. The separate tests cover colours, including those kept from an earlier call and
 * those of a row that scrolls in.
 */
#include "console/text_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using console::kKeep;
using console::TextScreen;

TEST(AttributeTest, FollowsTheColourNumbers) {
  struct Case {
    int foreground, background;
    std::uint8_t attribute;
  };
  // The background's lowest three bits go into the upper half and blinking adds 0x80. So 23 on 0
  // is 0x80 + 7 = 0x87, and 15 on 9 is (9 - 8) * 16 + 15 = 0x1F.
  const Case cases[] = {
      {7, 0, 0x07},   // the start colours
      {23, 0, 0x87},  // 16..31 blink
      {15, 9, 0x1F},  // a bright background shows as its dark twin
      {14, 4, 0x4E}, {9, 4, 0x49}, {31, 15, 0xFF}, {0, 8, 0x00},
  };
  for (const Case& c : cases) {
    TextScreen screen;
    screen.SetColour(c.foreground, c.background);
    // The attribute is read from a printed cell, so the case covers the way from the colour
    // numbers to the screen, not just the stored setting.
    screen.Print("x", false);
    EXPECT_EQ(screen.At(1, 1).attribute, c.attribute) << c.foreground << " on " << c.background;
  }
}

TEST(AttributeTest, SetColourKeepsWhatIsLeftOut) {
  TextScreen screen;
  EXPECT_EQ(screen.Foreground(), 7);
  EXPECT_EQ(screen.Background(), 0);
  screen.SetColour(14, 4);
  screen.SetColour(kKeep, 0);
  EXPECT_EQ(screen.Foreground(), 14);
  EXPECT_EQ(screen.Background(), 0);
  screen.SetColour(9);
  EXPECT_EQ(screen.Foreground(), 9);
  EXPECT_EQ(screen.Background(), 0);
  // The foreground 9 stays from the call before, so the result is 4 * 16 + 9 = 0x49.
  screen.SetColour(kKeep, 4);
  EXPECT_EQ(screen.Attribute(), 0x49);
}

// A cell the case expects: its character, or -1 for a cell nothing may touch.
struct Probe {
  int row, column;
  int character;
  // The start colours, 7 on 0, so that cases which set no colour can leave it out.
  int attribute = 0x07;
};

// The probes look at chosen cells; the total catches stray writes anywhere else.
struct ScreenCase {
  const char* name;
  std::function<void(TextScreen&)> run;
  // The column may be 81: a row filled to its end leaves the cursor there until the next character
  // is printed.
  int cursor_row, cursor_column;
  std::vector<Probe> probes;
  int written_cells;  // cells the case writes in all
};

// Failures name the case rather than dump its bytes.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

std::string Text(char c, int count) { return std::string(static_cast<std::size_t>(count), c); }

// Counts cells, not writes: a cell printed over twice still adds one.
int WrittenCells(const TextScreen& screen) {
  int known = 0;
  for (int row = 1; row <= console::kRows; ++row) {
    for (int column = 1; column <= console::kColumns; ++column) {
      known += screen.At(row, column).known;
    }
  }
  return known;
}

// Each case: what it does, then the cursor, probes and count of written cells.
const ScreenCase kScreenCases[] = {
    {"PrintWritesAtTheCursor",
     [](TextScreen& s) { s.Locate(5, 10); s.Print("AB", false); },
     5, 12, {{5, 10, 'A'}, {5, 11, 'B'}, {5, 12, -1}}, 2},
    {"TextTooLongForTheRowStartsOnTheNext",
     [](TextScreen& s) { s.Locate(3, 75); s.Print("0123456789", false); },
     4, 11, {{3, 75, -1}, {3, 80, -1}, {4, 1, '0'}, {4, 10, '9'}}, 10},
    {"TextTooLongAtColumnOneRunsOn",
     [](TextScreen& s) { s.Locate(3, 1); s.Print(Text('x', 85), false); },
     4, 6, {{3, 1, 'x'}, {3, 80, 'x'}, {4, 5, 'x'}, {4, 6, -1}}, 85},
    {"TextThatFitsEndsJustBeyondColumn80",
     [](TextScreen& s) { s.Locate(3, 71); s.Print("0123456789", false); },
     3, 81, {{3, 71, '0'}, {3, 80, '9'}, {4, 1, -1}}, 10},
    {"CharacterAfterColumn80GoesToTheNextRow",
     [](TextScreen& s) { s.Locate(2, 80); s.Print("A", false); s.Print("B", false); },
     3, 2, {{2, 80, 'A'}, {3, 1, 'B'}}, 2},
    {"NewlineMovesToColumnOneOfTheNextRow",
     [](TextScreen& s) { s.Locate(2, 5); s.Print("AB", true); },
     3, 1, {{2, 5, 'A'}, {2, 6, 'B'}}, 2},
    {"NewlineOnRow24ScrollsRows1To24",
     [](TextScreen& s) {
       // This row is pushed out by the scroll, so its three characters are missing from the
       // expected total.
       s.Locate(1, 1); s.Print("top", false);
       s.Locate(2, 1); s.Print("second", false);
       // Row 25 lies outside the scrolled area and has to keep its text.
       s.Locate(25, 1); s.Print("status", false);
       // The line end on row 24 moves rows 2 to 24 up by one: "second" lands on row 1, "last" on
       // row 23, and 80 blanks fill row 24. With "status" that makes 6 + 4 + 80 + 6 = 96 cells.
       s.Locate(24, 1); s.Print("last", true);
     },
     24, 1,
     {{1, 1, 's'}, {1, 6, 'd'}, {2, 1, -1}, {23, 1, 'l'}, {24, 1, ' '}, {25, 1, 's'}, {25, 6, 's'}},
     6 + 4 + 80 + 6},  // "top" is gone, a blank row came in
    {"NewlineOnRow25ScrollsRows1To24Only",
     [](TextScreen& s) { s.Locate(25, 1); s.Print("bottom", true); },
     24, 1, {{25, 1, 'b'}, {25, 6, 'm'}, {24, 1, ' '}, {23, 1, -1}}, 6 + 80},
    {"EmptyTextChangesNothing",
     [](TextScreen& s) { s.Locate(7, 9); s.Print("", false); },
     7, 9, {}, 0},
    {"EmptyTextWithNewlineOnlyMoves",
     [](TextScreen& s) { s.Locate(7, 9); s.Print("", true); },
     8, 1, {}, 0},
    {"TabTo20FromColumn1Writes19Blanks",
     [](TextScreen& s) { s.SetColour(15, 1); s.Locate(4, 1); s.TabTo(20); },
     4, 20, {{4, 1, ' ', 0x1F}, {4, 19, ' ', 0x1F}, {4, 20, -1}}, 19},
    {"TabToAtTheColumnWritesNothing",
     [](TextScreen& s) { s.Locate(4, 10); s.TabTo(10); },
     4, 10, {}, 0},
    {"TabToLeftOfTheCursorGoesToTheNextRow",
     [](TextScreen& s) { s.Locate(4, 30); s.TabTo(10); },
     5, 10, {{4, 30, -1}, {5, 1, ' '}, {5, 9, ' '}, {5, 10, -1}}, 9},
    {"ClearScreenTakesTheCurrentBackground",
     [](TextScreen& s) {
       // Text left on the screen beforehand, to show that clearing replaces it with a blank in the
       // new colour.
       s.Locate(10, 10); s.Print("gone", false);
       s.SetColour(7, 1); s.ClearScreen();
     },
     1, 1, {{1, 1, ' ', 0x17}, {10, 10, ' ', 0x17}, {25, 80, ' ', 0x17}}, 2000},
    {"StoreCellMovesNeitherCursorNorColour",
     [](TextScreen& s) { s.Locate(3, 3); s.StoreCell(20, 40, 0xDB, 0x19); },
     3, 3, {{20, 40, 0xDB, 0x19}}, 1},
    {"StartingOnRow25CountsAsRow24",
     [](TextScreen& s) { s.StartCursorAt(25, 10); },
     24, 10, {}, 0},
};

class ScreenCaseTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenCaseTest, LeavesCellsAndCursorAsPrinted) {
  const ScreenCase& c = GetParam();
  TextScreen screen;
  c.run(screen);
  EXPECT_EQ(screen.CursorRow(), c.cursor_row);
  EXPECT_EQ(screen.CursorColumn(), c.cursor_column);
  for (const Probe& p : c.probes) {
    const platform::Cell& cell = screen.At(p.row, p.column);
    // A negative character asks for an untouched cell, which has no character or attribute worth
    // comparing, so the checks below are skipped.
    if (p.character < 0) {
      EXPECT_FALSE(cell.known) << "(" << p.row << "," << p.column << ") was written";
      continue;
    }
    EXPECT_TRUE(cell.known) << "(" << p.row << "," << p.column << ")";
    EXPECT_EQ(cell.character, p.character) << "(" << p.row << "," << p.column << ")";
    EXPECT_EQ(cell.attribute, p.attribute) << "(" << p.row << "," << p.column << ")";
  }
  EXPECT_EQ(WrittenCells(screen), c.written_cells);
}

// The case name becomes part of the test's name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(TextScreen, ScreenCaseTest, ::testing::ValuesIn(kScreenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextScreenTest, ScrolledInRowTakesTheCurrentColour) {
  TextScreen screen;
  screen.SetColour(14, 4);
  screen.Locate(24, 1);
  // The line end scrolls: the x moves to row 23, and the blank row that comes in takes 14 on 4,
  // 0x4E, rather than the start colours.
  screen.Print("x", true);
  EXPECT_EQ(screen.At(24, 1).character, 0x20);
  EXPECT_EQ(screen.At(24, 1).attribute, 0x4E);
  EXPECT_EQ(screen.At(23, 1).character, 'x');
}

}  // namespace
