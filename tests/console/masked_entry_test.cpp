/*
 * Runs ReadMaskedEntry against a Console on a scripted device and checks the entry, the bells and
 * the screen cells. Each test places the cursor, queues its key bytes, then makes the call, which
 * returns true at Enter or line feed and false when the script runs out first. The fixture's
 * device, console and entry are new for each test.
 */
#include "console/masked_entry.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "tests/support/scripted_device.h"

namespace {

using console::Console;
using console::Entry;
using console::ReadMaskedEntry;
using testing_support::ScriptedDevice;

constexpr int kFieldRow = 16;
constexpr int kFieldColumn = 33;
constexpr int kFieldWidth = 15;
constexpr std::uint8_t kBlock = 0xDB;
constexpr std::uint8_t kShade = 0xB0;

class MaskedEntryTest : public ::testing::Test {
 protected:
  // The field as the lock screen has it: light shade, yellow on red.
  void DrawField() {
    // Yellow on red makes attribute 0x4E (4 * 16 + 14), the value the tests expect of a shaded
    // cell.
    console.SetColour(14, 4);
    console.Locate(kFieldRow, kFieldColumn);
    console.Print(std::string(kFieldWidth, static_cast<char>(kShade)), false);
    // Printing moved the cursor past the field; ReadMaskedEntry is given no position and starts at
    // the cursor.
    console.Locate(kFieldRow, kFieldColumn);
  }

  const platform::Cell& FieldCell(int index) const {
    return console.Screen().At(kFieldRow, kFieldColumn + index);
  }

  int BlocksInField() const {
    int blocks = 0;
    for (int i = 0; i < kFieldWidth; ++i) blocks += FieldCell(i).character == kBlock;
    return blocks;
  }

  // Declared before the console, which is built from it.
  ScriptedDevice device;
  Console console{device};
  Entry entry;
};

struct EntryCase {
  const char* name;
  std::string_view typed;
  std::string_view entry;
  int bells;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

// An escape sequence counts as one key, so it costs one bell. Backspace before "c" is written in
// octal because "\x7fc" would take the c as a hex digit. In BackspaceMakesRoomAgain the Backspace
// drops O, X takes the fifteenth place and Y is refused with the one bell.
const EntryCase kEntryCases[] = {
    {"SixteenthCharacterBeepsAndIsDropped", "ABCDEFGHIJKLMNOP\r", "ABCDEFGHIJKLMNO", 1},
    {"BlankBeeps", " \r", "", 1},
    {"TabBeeps", "\t\r", "", 1},
    {"EscapeBeeps", "\033\r", "", 1},
    {"ArrowBeeps", "\033[A\r", "", 1},
    {"FunctionKeyBeeps", "\033OP\r", "", 1},
    {"AltLetterBeeps", "\033q\r", "", 1},
    {"UntrappedControlCBeeps", "\x03\r", "", 1},
    {"CtrlShiftPageUpBeeps", "\033[5;6~\r", "", 1},
    {"EnterAtOnceGivesAnEmptyEntry", "\r", "", 0},
    {"LineFeedEndsTheEntryToo", "ab\n", "ab", 0},
    {"BackspaceTakesBackTheLastCharacter", "ab\177c\r", "ac", 0},
    {"BackspaceFirstDoesNothing", "\x7fx\r", "x", 0},
    {"BackspaceOnAnEmptiedEntryDoesNothing", "ab\b\b\bc\r", "c", 0},
    {"BackspaceMakesRoomAgain", "ABCDEFGHIJKLMNO\x7fXY\r", "ABCDEFGHIJKLMNX", 1},
    {"CodePage437CharacterIsAccepted", "\xC3\x9F\r", "\xE1", 0},
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base.
class EntryCaseTest : public MaskedEntryTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryCaseTest, KeepsTheAcceptedCharacters) {
  const EntryCase& c = GetParam();
  DrawField();
  device.Type(c.typed);
  ASSERT_TRUE(ReadMaskedEntry(console, entry));
  EXPECT_EQ(entry.View(), c.entry);
  EXPECT_EQ(device.Bells(), c.bells);
  EXPECT_EQ(BlocksInField(), static_cast<int>(c.entry.size()));
  EXPECT_EQ(console.Screen().CursorRow(), kFieldRow + 1);
  EXPECT_EQ(console.Screen().CursorColumn(), 1);
  EXPECT_FALSE(console.Screen().Frame().cursor_visible);
}

// The case names become part of the test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(MaskedEntry, EntryCaseTest, ::testing::ValuesIn(kEntryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MaskedEntryTest, BlocksTakeTheBackgroundBackspaceLeaves) {
  DrawField();
  device.Type("ab\177c\r");
  ASSERT_TRUE(ReadMaskedEntry(console, entry));
  // Light blue on the field's red until a Backspace sets the background to black.
  EXPECT_EQ(FieldCell(0).character, kBlock);
  // Background 4 and foreground 9 give 0x49. The Backspace after "b" repaints its cell in 0x4E and
  // leaves the background at 0, so "c" lands there as 0x09.
  EXPECT_EQ(FieldCell(0).attribute, 0x49);
  EXPECT_EQ(FieldCell(1).character, kBlock);
  EXPECT_EQ(FieldCell(1).attribute, 0x09);
  EXPECT_EQ(FieldCell(2).character, kShade);
  EXPECT_EQ(FieldCell(2).attribute, 0x4E);
  EXPECT_EQ(console.Screen().Foreground(), 9);
  EXPECT_EQ(console.Screen().Background(), 0);
}

TEST_F(MaskedEntryTest, BackspaceRestoresTheFieldGlyph) {
  DrawField();
  device.Type("ab\x7f\r");
  ASSERT_TRUE(ReadMaskedEntry(console, entry));
  EXPECT_EQ(entry.View(), "a");
  EXPECT_EQ(FieldCell(1).character, kShade);
  EXPECT_EQ(FieldCell(1).attribute, 0x4E);  // always yellow on red
  // No block follows the Backspace here, so its yellow stays the current foreground.
  EXPECT_EQ(console.Screen().Foreground(), 14);
  EXPECT_EQ(console.Screen().Background(), 0);
}

TEST_F(MaskedEntryTest, LimitIsLoweredNearTheRightEdge) {
  console.Locate(10, 70);
  device.Type("ABCDEFGHIJKL\r");
  ASSERT_TRUE(ReadMaskedEntry(console, entry));
  EXPECT_EQ(entry.View(), "ABCDEFGHIJ");  // columns 70 to 79 only
  // K and L, the eleventh and twelfth letters, are refused.
  EXPECT_EQ(device.Bells(), 2);
  EXPECT_EQ(console.Screen().At(10, 79).character, kBlock);
  EXPECT_FALSE(console.Screen().At(10, 80).known);
  EXPECT_FALSE(console.Screen().At(11, 1).known);
}

TEST_F(MaskedEntryTest, EnterLeftOverFromALineEndIsNotTheNextEntry) {
  DrawField();
  // The line feed after the first Enter would by itself end an entry, so unless it is dropped the
  // second call would return an empty one.
  device.Type("ab\r\ncd\r");
  ASSERT_TRUE(ReadMaskedEntry(console, entry));
  EXPECT_EQ(entry.View(), "ab");
  DrawField();
  ASSERT_TRUE(ReadMaskedEntry(console, entry));
  EXPECT_EQ(entry.View(), "cd");
}

TEST_F(MaskedEntryTest, LostTerminalEndsTheEntry) {
  DrawField();
  device.Type("ab");
  EXPECT_FALSE(ReadMaskedEntry(console, entry));
}

void TwoBells(Console& console) {
  console.Beep();
  console.Beep();
}

TEST_F(MaskedEntryTest, TrappedPressBeepsTwiceAndAddsNothing) {
  console.SetTrapHandler(TwoBells);
  DrawField();
  // Both the trap press and the Ctrl+Page Up sequence run the handler, two bells each, hence four.
  device.Type("a").PressTrap(platform::kTrapInterruptKey).Type("b\033[5;5~c\r");
  ASSERT_TRUE(ReadMaskedEntry(console, entry));
  EXPECT_EQ(entry.View(), "abc");
  EXPECT_EQ(device.Bells(), 4);
}

TEST(EntryTest, ClearWipesWhatWasTyped) {
  Entry entry;
  entry.bytes[0] = 's';
  entry.bytes[1] = 'e';
  entry.length = 2;
  entry.Clear();
  EXPECT_EQ(entry.length, 0u);
  // Looks at the whole array, as setting the length to 0 alone would leave the typed characters in
  // memory.
  for (const char b : entry.bytes) EXPECT_EQ(b, 0);
}

}  // namespace
