// The tmux harness itself, on bytes of our own: the end-to-end tests are only as
// good as its reading of colours, glyphs, bells and exit statuses.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

struct Shown {
  const char* bytes;  // written at the start of its own row
  int glyph;
  int attribute;
};

// The forms a terminal writer may use for the same VGA attribute.
constexpr Shown kShown[] = {
    {"\033[0;97;44mA", 'A', 0x1F},    // bright foreground as 90-97
    {"\033[0;1;37;44mA", 'A', 0x1F},  // bright through bold
    {"\033[0;94;40m\u2500", kHorizontalLine, 0x09},
    {"\033[0;5;37;40mB", 'B', 0x87},  // blink
    {"\033[0;93;41m\u2591", kLightShade, 0x4E},
    {"\033[0;36;40mC", 'C', 0x03},                     // ANSI cyan is VGA 3
    {"\033[0;31;46mD", 'D', 0x34},                     // ANSI red is VGA 4
    {"\033[0m\033[38;5;12m\033[48;5;4mE", 'E', 0x19},  // 256-colour indices below 16
    {"\033[0m\033[38;2;170;85;0mF", 'F', 0x06},        // VGA brown as RGB
    {"\033[0m\u2588\u2580\u2584", kFullBlock, 0x07},   // defaults: light grey on black
};

TEST(TmuxHarness, ReadsGlyphsAttributesCursorAndEveryByte) {
  std::string bytes = "\a\a";
  for (std::size_t i = 0; i < std::size(kShown); ++i) {
    bytes += "\033[" + std::to_string(i + 1) + ";1H" + kShown[i].bytes;
  }
  bytes += "\033[0m\033[20;7H";
  TmuxSession session(InPane({"printf", "%s", bytes}));
  ASSERT_EQ(session.Error(), "");
  ASSERT_TRUE(session.WaitForEnd());
  EXPECT_EQ(session.Status().exit_status, 0);
  const PaneCapture capture = session.Capture();
  ASSERT_TRUE(capture.valid) << session.Error();
  for (std::size_t i = 0; i < std::size(kShown); ++i) {
    SCOPED_TRACE(kShown[i].bytes + 1);
    EXPECT_EQ(capture.At(static_cast<int>(i) + 1, 1).glyph, kShown[i].glyph);
    EXPECT_EQ(capture.At(static_cast<int>(i) + 1, 1).attribute, kShown[i].attribute);
  }
  EXPECT_EQ(capture.Text(10, 1, 3), "\xDB\xDF\xDC");
  EXPECT_EQ(capture.cursor_row, 20);
  EXPECT_EQ(capture.cursor_column, 7);
  EXPECT_TRUE(session.WaitForLog([&](std::string_view log) { return log == bytes; }))
      << "the log holds " << session.ByteLog().size() << " of " << bytes.size() << " bytes";
  EXPECT_EQ(session.CountInLog('\a'), 2u);
}

TEST(TmuxHarness, ReportsTheStatusOfAProgramEndedBySignal) {
  TmuxSession session(InPane({"sh", "-c", "kill -TERM $$"}));
  ASSERT_TRUE(session.WaitForEnd()) << session.Error();
  EXPECT_EQ(session.Status().exit_status, 128 + 15);
}

TEST(TmuxHarness, PaneIsTheConsoleSizeWithTheChosenTerminal) {
  TmuxSession session(InPane({"sh", "-c", "stty size; printf %s \"$TERM $LANG\""}, "linux"));
  ASSERT_TRUE(session.WaitForEnd()) << session.Error();
  const PaneCapture capture = session.Capture();
  EXPECT_EQ(capture.Text(1, 1, 5), "25 80");
  EXPECT_EQ(capture.Text(2, 1, 17), "linux C.UTF-8    ");
}

}  // namespace
}  // namespace e2e
