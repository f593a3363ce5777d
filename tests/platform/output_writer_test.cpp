// The bytes the frame writer sends for small frames whose every byte we can state.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/terminal_output.h"
#include "tests/platform/output_profiles.h"

namespace {

using output_testing::ConsoleProfile;
using output_testing::EmulatorProfile;
using platform::Frame;
using platform::FrameWriter;
using platform::TerminalProfile;

// Writers keep a reference to their profile, so these outlive every writer.
const TerminalProfile kEmulator = EmulatorProfile();
const TerminalProfile kConsole = ConsoleProfile();
const TerminalProfile kMonochrome = output_testing::MonochromeProfile();

// Writes a cell and leaves the cursor just after it, as printing does.
void Put(Frame& frame, int row, int column, std::uint8_t character, std::uint8_t attribute) {
  platform::Cell& cell = frame.cells[row - 1][column - 1];
  cell.character = character;
  cell.attribute = attribute;
  cell.known = true;
  frame.cursor_row = row;
  frame.cursor_column = column + 1;
}

void PutText(Frame& frame, int row, int column, const std::string& text,
             std::uint8_t attribute) {
  for (char c : text) Put(frame, row, column++, static_cast<std::uint8_t>(c), attribute);
}

Frame Filled(std::uint8_t character, std::uint8_t attribute) {
  Frame frame;
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      Put(frame, row, column, character, attribute);
    }
  }
  return frame;
}

std::string Update(FrameWriter& writer, const Frame& frame) {
  std::vector<std::uint8_t> out(platform::kMaxFrameBytes);
  const std::size_t length = writer.Update(frame, out.data(), out.size());
  return std::string(out.begin(), out.begin() + static_cast<long>(length));
}

std::string Finish(FrameWriter& writer) {
  std::uint8_t out[256];
  return std::string(out, out + writer.Finish(out, sizeof out));
}

struct ColourCase {
  std::uint8_t attribute;
  const char* console_sgr;     // bright through bold
  const char* emulator_sgr;    // bright as 90-97
  const char* monochrome_sgr;  // the terminal's attributes where colours would be
};

// Foreground bits 0-3, background bits 4-6, blink bit 7; a background of 8..15 has
// already become 0..7 in the attribute byte (SetColour(15, 9) gives 1Fh). Each
// starts from unknown attributes, so with the terminal's reset.
const ColourCase kColourCases[] = {
    {0x07, "\033[m\017\033[37m\033[40m", "\033(B\033[m\033[37m\033[40m", "\033[m\033(B"},
    {0x1F, "\033[m\017\033[1m\033[37m\033[44m", "\033(B\033[m\033[97m\033[44m",
     "\033[m\033(B\033[1m\033[7m"},
    {0x4E, "\033[m\017\033[1m\033[33m\033[41m", "\033(B\033[m\033[93m\033[41m",
     "\033[m\033(B\033[1m\033[7m"},
    {0x19, "\033[m\017\033[1m\033[34m\033[44m", "\033(B\033[m\033[94m\033[44m",
     "\033[m\033(B\033[1m\033[7m"},
    {0x08, "\033[m\017\033[1m\033[30m\033[40m", "\033(B\033[m\033[90m\033[40m", "\033[m\033(B"},
    {0x63, "\033[m\017\033[36m\033[43m", "\033(B\033[m\033[36m\033[43m", "\033[m\033(B\033[7m"},
    {0x70, "\033[m\017\033[30m\033[47m", "\033(B\033[m\033[30m\033[47m", "\033[m\033(B\033[7m"},
    {0x8C, "\033[m\017\033[1m\033[5m\033[31m\033[40m", "\033(B\033[m\033[5m\033[91m\033[40m",
     "\033[m\033(B\033[1m\033[5m"},
    {0xD2, "\033[m\017\033[5m\033[32m\033[45m", "\033(B\033[m\033[5m\033[32m\033[45m",
     "\033[m\033(B\033[7m\033[5m"},
};

TEST(FrameWriterColours, MapVgaColoursToTheTerminalsOwnSequences) {
  for (const ColourCase& c : kColourCases) {
    SCOPED_TRACE(testing::Message() << "attribute " << std::hex << int{c.attribute});
    Frame frame;
    Put(frame, 1, 1, 'A', c.attribute);
    FrameWriter console_writer(kConsole);
    EXPECT_EQ(Update(console_writer, frame), std::string("\033[1;1H") + c.console_sgr + "A");
    FrameWriter emulator_writer(kEmulator);
    EXPECT_EQ(Update(emulator_writer, frame), std::string("\033[1;1H") + c.emulator_sgr + "A");
    FrameWriter monochrome_writer(kMonochrome);
    EXPECT_EQ(Update(monochrome_writer, frame), std::string("\033[1;1H") + c.monochrome_sgr + "A");
  }
}

TEST(FrameWriterColours, SendOnlyWhatChangesAndResetOnlyToTurnSomethingOff) {
  Frame frame;
  PutText(frame, 1, 1, "ab", 0x07);
  PutText(frame, 1, 3, "cd", 0x0F);  // foreground only
  Put(frame, 1, 5, 'e', 0x4F);       // background only
  Put(frame, 1, 6, 'f', 0xCF);       // blink on
  Put(frame, 1, 7, 'g', 0x4F);       // blink off
  Put(frame, 1, 8, 'h', 0x1E);       // both colours
  FrameWriter emulator(kEmulator);
  EXPECT_EQ(Update(emulator, frame),
            "\033[1;1H\033(B\033[m\033[37m\033[40mab\033[97mcd\033[41me\033[5mf"
            "\033(B\033[m\033[97m\033[41mg\033[93m\033[44mh");
  FrameWriter console(kConsole);
  EXPECT_EQ(Update(console, frame),
            "\033[1;1H\033[m\017\033[37m\033[40mab\033[1mcd\033[41me\033[5mf"
            "\033[m\017\033[1m\033[37m\033[41mg\033[33m\033[44mh");
}

TEST(FrameWriterColours, ShowEveryPartWithoutColoursAndSendNoColourSequence) {
  // The lock picture's parts: frame, box, title, field, brackets, shadow, screen.
  const std::uint8_t attributes[] = {0x19, 0x49, 0x4B, 0x4E, 0x4F, 0x08, 0x0F, 0x09};
  Frame frame;
  for (int i = 0; i < 8; ++i) PutText(frame, 1, 1 + 3 * i, "x x", attributes[i]);
  Put(frame, 2, 1, ' ', 0x40);  // a coloured blank stands out too
  FrameWriter writer(kMonochrome);
  const std::string bytes = Update(writer, frame);
  EXPECT_EQ(bytes,
            "\033[1;1H\033[m\033(B\033[1m\033[7mx x"   // frame, box, title, field, brackets
            "x xx xx xx x\033[m\033(Bx x"              // the shadow stays plain
            "\033[1mx xx x\033[2;1H\033[m\033(B\033[7m ");
  EXPECT_EQ(bytes.find("\033[3"), std::string::npos);
  EXPECT_EQ(bytes.find("\033[4"), std::string::npos);
}

TEST(FrameWriterCells, LeavesCellsTheProgramNeverWroteAlone) {
  FrameWriter writer(kEmulator);
  EXPECT_EQ(Update(writer, Frame{}), "");
  Frame frame;
  Put(frame, 3, 5, 'X', 0x07);
  Put(frame, 3, 9, 'Y', 0x07);  // the three cells between stay as the terminal had them
  EXPECT_EQ(Update(writer, frame), "\033[3;5H\033(B\033[m\033[37m\033[40mX\033[3CY");
}

TEST(FrameWriterCells, WritesOnlyCellsThatChanged) {
  Frame frame = Filled(' ', 0x07);
  PutText(frame, 9, 31, "TREVOXI GATEWARDS", 0x4B);
  FrameWriter writer(kEmulator);
  EXPECT_NE(Update(writer, frame), "");
  EXPECT_EQ(Update(writer, frame), "");
  Put(frame, 16, 33, 0xDB, 0x09);
  EXPECT_EQ(Update(writer, frame), "\033[16;33H\033[94m\xE2\x96\x88");
  Put(frame, 16, 34, 0xDB, 0x09);  // the next typed character: placed absolutely again
  EXPECT_EQ(Update(writer, frame), "\033[16;34H\xE2\x96\x88");
}

TEST(FrameWriterCells, TakesBlanksThatLookTheSameAsUnchanged) {
  FrameWriter writer(kEmulator);
  Update(writer, Filled(' ', 0x07));
  EXPECT_EQ(Update(writer, Filled(' ', 0x0F)), "") << "only the unseen foreground differs";
  Frame frame = Filled(' ', 0x0F);
  Put(frame, 2, 1, ' ', 0x47);  // another background
  Put(frame, 2, 3, ' ', 0x87);  // blinking, which some consoles show as a bright background
  EXPECT_EQ(Update(writer, frame), "\033[2;1H\033[41m \033[1C\033[5m\033[40m ");
}

TEST(FrameWriterCursor, TakesTheShortestWayToTheNextCell) {
  FrameWriter writer(kEmulator);
  Frame frame;
  PutText(frame, 1, 1, "abcdefgh", 0x07);
  Update(writer, frame);
  Put(frame, 1, 1, 'A', 0x07);
  Put(frame, 1, 3, 'C', 0x07);  // writing "b" again is shorter than a move
  Put(frame, 1, 8, 'H', 0x07);
  Put(frame, 1, 7, 'G', 0x07);
  Put(frame, 2, 9, 'g', 0x07);  // right below the cursor
  EXPECT_EQ(Update(writer, frame), "\033[1;1HAbCdefGH\033[1Bg");
  Put(frame, 1, 2, 'B', 0x07);
  Put(frame, 1, 7, 'g', 0x07);
  Put(frame, 1, 1, 'a', 0x07);
  EXPECT_EQ(Update(writer, frame), "\033[1;1HaB\033[4Cg") << "a move when it is shorter";
}

TEST(FrameWriterCursor, PlacesTheFirstCellOfEveryUpdateAbsolutely) {
  FrameWriter writer(kEmulator);
  Frame frame;
  PutText(frame, 16, 32, "[", 0x4F);
  frame.cursor_row = 16;
  frame.cursor_column = 33;
  Update(writer, frame);
  // Something else may have moved the cursor meanwhile: a typed character still
  // lands in its cell, within a typed key's budget.
  Put(frame, 16, 33, 0xDB, 0x49);
  const std::string typed = Update(writer, frame);
  EXPECT_EQ(typed, "\033[16;33H\033[94m\xE2\x96\x88");
  EXPECT_LE(typed.size(), 16u);
  frame.cursor_column = 40;
  EXPECT_EQ(Update(writer, frame), "") << "the hidden cursor alone is not worth bytes";
}

TEST(FrameWriterCursor, PlacesTheCursorAgainAfterTheLastColumn) {
  FrameWriter writer(kEmulator);
  Frame frame;
  Put(frame, 24, 80, 'a', 0x07);
  Put(frame, 25, 1, 'b', 0x07);  // not "just after": the terminal may or may not have wrapped
  EXPECT_EQ(Update(writer, frame), "\033[24;80H\033(B\033[m\033[37m\033[40ma\033[25;1Hb");
}

TEST(FrameWriterCursor, KeepsTheLastCellOfTheTerminalFromScrolling) {
  Frame frame;
  Put(frame, 24, 80, 'Y', 0x07);  // other rows may wrap: nothing scrolls there
  Put(frame, 25, 80, 'Z', 0x07);
  TerminalProfile wraps_at_once = EmulatorProfile();
  wraps_at_once.deferred_wrap = false;
  wraps_at_once.sequences.autowrap_off = platform::Capability{};
  FrameWriter unguarded(wraps_at_once);
  EXPECT_EQ(Update(unguarded, frame), "\033[24;80H\033(B\033[m\033[37m\033[40mY")
      << "a terminal that cannot stop wrapping keeps its last cell";
  unguarded.SetSize(30, 100);
  EXPECT_EQ(Update(unguarded, frame), "\033[25;80HZ") << "a larger terminal's corner is elsewhere";

  wraps_at_once = EmulatorProfile();
  wraps_at_once.deferred_wrap = false;
  FrameWriter guarded(wraps_at_once);
  std::uint8_t out[64];
  EXPECT_EQ(std::string(out, out + guarded.Start(out, sizeof out)), "\033[?25l\033[?7l");
  EXPECT_EQ(Update(guarded, frame),
            "\033[24;80H\033(B\033[m\033[37m\033[40mY\033[25;80HZ") << "autowrap is off";
  EXPECT_EQ(Finish(guarded), "\033[25;80H\033(B\033[m\033[?7h\033[?25h") << "and on again";
}

TEST(FrameWriterClip, WritesNothingOutsideTheTerminal) {
  const Frame frame = Filled('x', 0x07);
  struct SizeCase {
    int rows, columns;
    int written_rows, written_columns;
  };
  const SizeCase cases[] = {{25, 60, 25, 60}, {20, 80, 20, 80}, {10, 40, 10, 40},
                            {30, 100, 25, 80}, {0, 0, 25, 80}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.columns);
    FrameWriter writer(kEmulator);
    writer.SetSize(c.rows, c.columns);
    const std::string bytes = Update(writer, frame);
    std::string expected;
    for (int row = 1; row <= c.written_rows; ++row) {
      expected += "\033[" + std::to_string(row) + ";1H";
      if (row == 1) expected += "\033(B\033[m\033[37m\033[40m";
      expected += std::string(static_cast<std::size_t>(c.written_columns), 'x');
    }
    EXPECT_EQ(bytes, expected);
  }
}

TEST(FrameWriterErase, ErasesLongBlankRunsWithinTheScreenOnly) {
  Frame frame = Filled(' ', 0x07);
  FrameWriter erasing(kEmulator);
  std::string expected = "\033[1;1H\033(B\033[m\033[37m\033[40m\033[80X";
  for (int row = 2; row <= 25; ++row) expected += "\033[1B\033[80X";  // down a row, same column
  EXPECT_EQ(Update(erasing, frame), expected);
  for (int column = 61; column <= 80; ++column) Put(frame, 3, column, ' ', 0x17);
  PutText(frame, 4, 1, "x    y", 0x17);  // a short run: blanks are cheaper than erase and move
  EXPECT_EQ(Update(erasing, frame), "\033[3;61H\033[44m\033[20X\033[4;1Hx    y");

  TerminalProfile no_bce = EmulatorProfile();
  no_bce.back_colour_erase = false;  // erased cells would take the default background
  FrameWriter writing(no_bce);
  const std::string bytes = Update(writing, Filled(' ', 0x07));
  EXPECT_EQ(bytes.find("X"), std::string::npos);
  EXPECT_EQ(bytes.substr(0, 25), "\033[1;1H\033(B\033[m\033[37m\033[40m   ");
}

TEST(FrameWriterLineDrawing, SwitchesTheCharacterSetOnlyAroundLineGlyphs) {
  const TerminalProfile profile =
      output_testing::WithGlyphs(EmulatorProfile(), platform::GlyphMode::kLineDrawing);
  FrameWriter writer(profile);
  std::uint8_t out[64];
  EXPECT_EQ(std::string(out, out + writer.Start(out, sizeof out)), "\033[?25l\033[?7l\033(B");
  Frame frame;
  Put(frame, 1, 1, 0xC4, 0x07);
  Put(frame, 1, 2, 0xC4, 0x07);
  Put(frame, 1, 3, ' ', 0x07);  // a blank looks the same in either set
  Put(frame, 1, 4, 0xB0, 0x07);
  Put(frame, 1, 5, 'A', 0x07);
  Put(frame, 1, 6, 0xDB, 0x07);  // this terminal's set has no block: '#' stands in
  EXPECT_EQ(Update(writer, frame), "\033[1;1H\033(B\033[m\033[37m\033[40m\033(0qq a\033(BA#");
  Put(frame, 2, 1, 0xC4, 0x07);
  frame.cursor_row = 3;
  frame.cursor_column = 1;
  Update(writer, frame);
  EXPECT_EQ(Finish(writer), "\033(B\033[3;1H\033(B\033[m\033[?7h\033[?25h");
}

TEST(FrameWriterSession, StartsHiddenAndGivesTheTerminalBackAtTheCursor) {
  TerminalProfile profile = ConsoleProfile();
  profile.sequences.autowrap_off = platform::Capability{};  // one it cannot turn off
  FrameWriter writer(profile);
  std::uint8_t out[64];
  EXPECT_EQ(std::string(out, out + writer.Start(out, sizeof out)), "\033[?25l\033[?1c");
  Frame frame;
  frame.cursor_row = 16;
  frame.cursor_column = 33;
  Update(writer, frame);
  EXPECT_EQ(Finish(writer), "\033[16;33H\033[m\017\033[?25h\033[?0c");
  frame.cursor_row = 25;
  frame.cursor_column = 81;  // just beyond the last column
  Update(writer, frame);
  EXPECT_EQ(Finish(writer), "\033[25;80H\033[m\017\033[?25h\033[?0c");
  EXPECT_EQ(writer.Start(out, 4), 0u) << "a sequence that does not fit is not cut";
}

TEST(FrameWriterClear, ErasesTheWholeDisplayForEveryClearOfTheScreen) {
  FrameWriter writer(kConsole);
  std::uint8_t out[64];
  writer.Start(out, sizeof out);
  Frame frame = Filled(' ', 0x17);
  frame.clears = 1;
  frame.clear_attribute = 0x17;
  PutText(frame, 2, 3, "ab", 0x1E);
  // Modes first, as something else may have changed them; then the display in
  // the clearing colour, and only the cells that differ from it.
  const std::string clear =
      "\033[?25l\033[?1c\033[?7l\033[m\017\033[37m\033[44m\033[H\033[J"
      "\033[2;3H\033[1m\033[33mab";
  EXPECT_EQ(Update(writer, frame), clear);
  EXPECT_EQ(Update(writer, frame), "");
  frame.clears = 2;  // the same screen cleared again: drawn again, whatever is shown
  EXPECT_EQ(Update(writer, frame), clear);
  writer.Forget();  // e.g. a resize: the display is the program's, so erased again
  EXPECT_EQ(Update(writer, frame), clear);
}

// A virtual console of 85x25 cells whose screen is centred three columns in: the
// whole display is erased, every cell and the cursor given back land three
// columns to the right, and nothing passes the console's edge.
TEST(FrameWriterClip, PlacesTheScreenWhereItSitsInTheTerminal) {
  FrameWriter writer(kConsole);
  std::uint8_t out[64];
  writer.Start(out, sizeof out);
  writer.SetSize(25, 85, 0, 3);
  Frame frame = Filled(' ', 0x17);
  frame.clears = 1;
  frame.clear_attribute = 0x17;
  PutText(frame, 1, 1, "ab", 0x1E);
  Put(frame, 2, 1, 'c', 0x1E);
  PutText(frame, 25, 79, "yz", 0x1E);
  EXPECT_EQ(Update(writer, frame),
            "\033[?25l\033[?1c\033[?7l\033[m\017\033[37m\033[44m\033[H\033[J"
            "\033[1;4H\033[1m\033[33mab\033[2;4Hc\033[25;82Hyz");
  frame.cursor_row = 16;
  frame.cursor_column = 33;
  Update(writer, frame);
  EXPECT_EQ(Finish(writer), "\033[16;36H\033[m\017\033[?7h\033[?25h\033[?0c");

  FrameWriter lower(kEmulator);
  lower.SetSize(30, 90, 8, 15);  // a screen that would pass the edge is cut there
  Frame text;
  PutText(text, 3, 1, "ab", 0x07);
  EXPECT_EQ(Update(lower, text), "\033[3;1H\033(B\033[m\033[37m\033[40mab")
      << "before its first clear the display is not the program's: text goes where the cursor was read";
  Frame filled = Filled('x', 0x07);
  filled.clears = 1;
  const std::string bytes = Update(lower, filled);
  EXPECT_NE(bytes.find("\033[30;16H" + std::string(75, 'x')), std::string::npos);
  EXPECT_EQ(bytes.find("\033[31;"), std::string::npos);
  EXPECT_EQ(bytes.find(std::string(76, 'x')), std::string::npos);
}

TEST(FrameWriterClear, ClearsTheScrollbackAtTheFirstEraseOnly) {
  TerminalProfile profile = ConsoleProfile();
  output_testing::SetText(profile.sequences.clear_scrollback, "\033[3J");
  FrameWriter writer(profile);
  Frame frame = Filled(' ', 0x07);
  frame.clears = 1;
  // After the erase: a terminal may keep what the erase took in its scrollback.
  EXPECT_NE(Update(writer, frame).find("\033[H\033[J\033[3J"), std::string::npos);
  frame.clears = 2;
  EXPECT_EQ(Update(writer, frame).find("\033[3J"), std::string::npos) << "the lock's own screens may stay";
}

TEST(FrameWriterClear, WritesTheBlanksAnEraseCannotGive) {
  Frame frame = Filled(' ', 0x07);
  frame.clears = 1;
  frame.clear_attribute = 0x07;
  TerminalProfile no_bce = EmulatorProfile();
  no_bce.back_colour_erase = false;  // the erase gives the default background, not black
  FrameWriter writer(no_bce);
  const std::string bytes = Update(writer, frame);
  EXPECT_EQ(bytes.substr(0, 32), "\033[?25l\033(B\033[m\033[H\033[2J\033[37m\033[40m   ");
  EXPECT_GT(bytes.size(), 2000u) << "every blank written in black";
  FrameWriter monochrome(kMonochrome);
  EXPECT_EQ(Update(monochrome, frame), "\033[?25l\033[m\033(B\033[H\033[J")
      << "without colours a plain blank is what the erase gives";
}

TEST(FrameWriterSession, WritesEveryKnownCellAgainAfterForget) {
  FrameWriter writer(kEmulator);
  Frame frame;
  PutText(frame, 5, 10, "abc", 0x1E);
  const std::string first = Update(writer, frame);
  EXPECT_EQ(Update(writer, frame), "");
  writer.Forget();
  EXPECT_EQ(Update(writer, frame), first);
}

TEST(FrameWriterSession, WritesAgainOnlyTheCellsSomethingElseWroteOver) {
  FrameWriter writer(kConsole);
  std::uint8_t out[64];
  writer.Start(out, sizeof out);
  Frame frame;
  PutText(frame, 5, 10, "abc", 0x1E);
  Update(writer, frame);
  writer.ForgetCell(4, 10);  // the "b"
  // The other writer may have shown the cursor, turned autowrap on and left its colours.
  EXPECT_EQ(Update(writer, frame), "\033[?25l\033[?1c\033[?7l\033[5;11H\033[m\017\033[1m\033[33m\033[44mb");
  EXPECT_EQ(Update(writer, frame), "");
}

TEST(FrameWriterSession, ContinuesWhereASmallBufferRanOut) {
  Frame frame;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      Put(frame, row, column, static_cast<std::uint8_t>(0xB0 + column % 3),
          static_cast<std::uint8_t>(row * 7 + column));
    }
  }
  FrameWriter writer(kConsole);
  std::uint8_t out[200];
  std::size_t calls = 0;
  std::size_t length = 0;
  do {
    length = writer.Update(frame, out, sizeof out);
    ASSERT_LE(length, sizeof out);
    ++calls;
  } while (length > 0 && calls < 10000);
  EXPECT_GT(calls, 100u);
  EXPECT_EQ(Update(writer, frame), "") << "every cell was written in the end";
}

}  // namespace
