// Paints the pattern frames into a real terminal emulator (tmux) through the
// frame writer and compares what it shows, cell for cell: character, colours,
// bold, blink and character set. Cells never written and everything outside the
// 80x25 screen must still show what was there before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform/linux/cp437.h"
#include "platform/linux/terminal_profile.h"
#include "tests/platform/output_pattern.h"
#include "tests/support/sgr.h"
#include "tests/support/tmux_server.h"

namespace {

struct TerminalCase {
  const char* name;
  const char* term;  // null: the one tmux gives its panes
  const char* lang;
  int width;
  int height;
  int chunk;  // bytes per update call, 0 for a whole buffer
  platform::GlyphMode glyphs;
  bool clear = false;  // foreign output over everything, then a screen clear
};

const TerminalCase kCases[] = {
    {"TmuxOwnUtf8", nullptr, "C.UTF-8", 80, 25, 0, platform::GlyphMode::kUtf8},
    {"EmulatorUtf8WiderThanTheScreen", "xterm-256color", "C.UTF-8", 100, 30, 0,
     platform::GlyphMode::kUtf8},
    {"ConsoleUtf8InSmallChunks", "linux", "C.UTF-8", 80, 25, 333, platform::GlyphMode::kUtf8},
    {"ConsoleLineDrawing", "linux", "C", 80, 25, 0, platform::GlyphMode::kLineDrawing},
    {"EmulatorLineDrawing", "xterm-256color", "C", 80, 25, 0, platform::GlyphMode::kLineDrawing},
    {"BuiltInAscii", "no-such-terminal", "C", 80, 25, 0, platform::GlyphMode::kAscii},
    {"NoColoursUtf8", "vt220", "C.UTF-8", 80, 25, 0, platform::GlyphMode::kUtf8},
    {"SerialUnitsTerminalUtf8", "xterm", "C.UTF-8", 80, 25, 0, platform::GlyphMode::kUtf8},
    {"NarrowerThanTheScreen", "xterm-256color", "C.UTF-8", 60, 25, 0, platform::GlyphMode::kUtf8},
    {"ShorterThanTheScreen", "linux", "C.UTF-8", 80, 20, 0, platform::GlyphMode::kUtf8},
    {"ClearAfterForeignOutputLarger", "xterm-256color", "C.UTF-8", 100, 30, 0,
     platform::GlyphMode::kUtf8, true},
    {"ClearAfterForeignOutputConsole", "linux", "C", 80, 25, 0, platform::GlyphMode::kLineDrawing,
     true},
    {"ClearAfterForeignOutputNoColours", "vt220", "C.UTF-8", 80, 25, 0, platform::GlyphMode::kUtf8,
     true},
    {"ClearAfterForeignOutputNarrow", "linux", "C.UTF-8", 60, 20, 0, platform::GlyphMode::kUtf8,
     true},
};

// Sets the variables the profile is read from, as the painter sees them.
class ScopedLocaleAndTerm {
 public:
  ScopedLocaleAndTerm(const std::string& term, const char* lang) {
    for (int i = 0; i < 4; ++i) {
      const char* value = std::getenv(kNames[i]);
      had_[i] = value != nullptr;
      if (had_[i]) saved_[i] = value;
    }
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("TERM", term.c_str(), 1);
    setenv("LANG", lang, 1);
  }
  ~ScopedLocaleAndTerm() {
    for (int i = 0; i < 4; ++i) {
      if (had_[i]) {
        setenv(kNames[i], saved_[i].c_str(), 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
  }

 private:
  static constexpr const char* kNames[4] = {"TERM", "LANG", "LC_ALL", "LC_CTYPE"};
  bool had_[4] = {};
  std::string saved_[4];
};

// One cell as the terminal shows it, or as it should.
struct ShownCell {
  std::string text = " ";
  int foreground = -1;  // ANSI 0..15; -1 the terminal's default
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool line_drawing = false;
  bool other = false;  // any attribute the writer never asks for
};

using Screen = std::vector<std::vector<ShownCell>>;

// Reads `capture-pane -p -e` output: SGR sequences, SO/SI for the line-drawing set,
// UTF-8 characters one cell each; cells after the end of a line are default blanks.
Screen ParseCapture(const std::string& capture, int width, int height) {
  Screen screen(static_cast<std::size_t>(height), std::vector<ShownCell>(width));
  testing_support::Rendition rendition;
  bool line_drawing = false;
  int row = 0;
  int column = 0;
  for (std::size_t i = 0; i < capture.size() && row < height;) {
    const unsigned char byte = static_cast<unsigned char>(capture[i]);
    if (byte == '\n') {
      ++row;
      column = 0;
      ++i;
    } else if (byte == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
      const std::size_t end = capture.find('m', i);
      if (end == std::string::npos) break;
      rendition.Apply(std::string_view(capture).substr(i + 2, end - i - 2));
      i = end + 1;
    } else if (byte == 0x0E || byte == 0x0F) {
      line_drawing = byte == 0x0E;
      ++i;
    } else {
      const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
      if (column < width) {
        ShownCell& cell = screen[row][column];
        cell.text = capture.substr(i, length);
        cell.foreground = rendition.foreground.Ansi();
        cell.background = rendition.background.Ansi();
        cell.bold = rendition.bold;
        cell.blink = rendition.blink;
        cell.reverse = rendition.reverse;
        cell.line_drawing = line_drawing;
        cell.other = rendition.other || cell.foreground < -1 || cell.background < -1;
      }
      ++column;
      i += length;
    }
  }
  return screen;
}

constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

ShownCell Expected(const platform::Cell& cell, const platform::TerminalProfile& profile) {
  const bool bright_through_bold = profile.colours < 16;
  const platform::TerminalGlyph glyph = platform::GlyphFor(profile, cell.character);
  const int foreground = cell.attribute & 0x0F;
  const int background = (cell.attribute >> 4) & 7;
  ShownCell shown;
  shown.text.assign(glyph.bytes, glyph.length);
  shown.line_drawing = glyph.line_drawing;
  shown.blink = (cell.attribute & 0x80) != 0;
  if (profile.colours == 0) {
    // Reverse for a coloured background, bold for a bright foreground but dark grey.
    shown.reverse = background != 0;
    shown.bold = foreground >= 9;
    return shown;
  }
  shown.foreground = kAnsiOf[foreground & 7] + (foreground >= 8 && !bright_through_bold ? 8 : 0);
  shown.bold = foreground >= 8 && bright_through_bold;
  shown.background = kAnsiOf[background];
  return shown;
}

ShownCell Untouched(char character) {
  ShownCell shown;
  shown.text = std::string(1, character);
  return shown;
}

// A blank shows only its background and blink, whatever foreground it was written in.
bool Matches(const ShownCell& expected, const ShownCell& shown, bool blank) {
  if (blank) {
    return shown.text == " " && shown.background == expected.background &&
           shown.blink == expected.blink && shown.reverse == expected.reverse &&
           (!expected.reverse || shown.bold == expected.bold) && !shown.other;
  }
  return shown.text == expected.text && shown.foreground == expected.foreground &&
         shown.background == expected.background && shown.bold == expected.bold &&
         shown.blink == expected.blink && shown.reverse == expected.reverse &&
         shown.line_drawing == expected.line_drawing &&
         !shown.other;
}

std::string Describe(const ShownCell& cell) {
  return "'" + cell.text + "' fg " + std::to_string(cell.foreground) + " bg " +
         std::to_string(cell.background) + (cell.bold ? " bold" : "") +
         (cell.blink ? " blink" : "") + (cell.reverse ? " reverse" : "") +
         (cell.line_drawing ? " line-drawing" : "") +
         (cell.other ? " other" : "");
}

// What the cell at a 0-based place should show after the painter ran.
ShownCell ExpectedAt(const platform::Frame& last, const platform::TerminalProfile& profile,
                     int row, int column, bool cleared, bool& blank) {
  blank = false;
  if (row == last.cursor_row - 1 && column == last.cursor_column - 1) {
    return Untouched(output_testing::kAfterFinish);  // written in the reset attributes
  }
  if (row >= platform::kScreenRows || column >= platform::kScreenColumns) {
    if (!cleared) return Untouched(output_testing::kPrefill);
    // Erased with the rest of the display, in the clearing colour where the
    // terminal erases in colour.
    blank = true;
    ShownCell erased;
    if (profile.back_colour_erase && profile.colours > 0) erased.background = 0;
    return erased;
  }
  const platform::Cell& cell = last.cells[row][column];
  if (!cell.known) return Untouched(output_testing::kPrefill);
  blank = platform::GlyphFor(profile, cell.character).blank;
  return Expected(cell, profile);
}

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class OutputInTmux : public testing::TestWithParam<TerminalCase> {};

TEST_P(OutputInTmux, ShowsEveryCellAsTheLastFrameHasIt) {
  const TerminalCase& c = GetParam();
  testing_support::TmuxServer tmux;
  ASSERT_NE(tmux.Printed({"-V"}).find("tmux"), std::string::npos) << "tmux is needed";
  std::string command = "env -u LC_ALL -u LC_CTYPE LANG=" + std::string(c.lang);
  if (c.term != nullptr) command += " TERM=" + std::string(c.term);
  command += " " + std::string(TGW_OUTPUT_PAINTER) + " " + std::to_string(c.width) + " " +
             std::to_string(c.height) + " " + std::to_string(c.chunk) + (c.clear ? " clear" : "");
  // After a clear, one more column that the painter fills at the end of every
  // row: tmux reports a row's erased cells only up to the last one written.
  tmux.Run({"new-session", "-d", "-s", "output", "-x", std::to_string(c.width + (c.clear ? 1 : 0)), "-y",
            std::to_string(c.height), command});
  std::string title;
  for (int tries = 0; tries < 3000 && title != "painted\n"; ++tries) {
    usleep(10 * 1000);
    title = tmux.Printed({"display-message", "-p", "-t", "output", "#{pane_title}"});
  }
  ASSERT_EQ(title, "painted\n") << "the painter did not finish";

  std::string term = c.term != nullptr ? c.term : tmux.Printed({"show-options", "-gv", "default-terminal"});
  if (!term.empty() && term.back() == '\n') term.pop_back();
  platform::TerminalProfile profile;
  {
    ScopedLocaleAndTerm environment(term, c.lang);
    platform::LoadTerminalProfile(profile);
  }
  ASSERT_EQ(profile.glyphs, c.glyphs) << "the painter runs with another profile than meant";
  const Screen screen =
      ParseCapture(tmux.Printed({"capture-pane", "-p", "-e", "-N", "-t", "output"}), c.width, c.height);
  const std::string cursor =
      tmux.Printed({"display-message", "-p", "-t", "output", "#{cursor_x},#{cursor_y},#{cursor_flag}"});

  const platform::Frame pattern = output_testing::PatternFrames().back();
  const platform::Frame last = c.clear ? output_testing::ClearedFrame(pattern) : pattern;
  int mismatches = 0;
  for (int row = 0; row < c.height; ++row) {
    for (int column = 0; column < c.width; ++column) {
      bool blank = false;
      const ShownCell expected = ExpectedAt(last, profile, row, column, c.clear, blank);
      const ShownCell& shown = screen[row][column];
      if (!Matches(expected, shown, blank) && ++mismatches <= 20) {
        ADD_FAILURE() << "row " << row + 1 << " column " << column + 1 << ": expected "
                      << Describe(expected) << ", shown " << Describe(shown);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(cursor, std::to_string(last.cursor_column) + "," + std::to_string(last.cursor_row - 1) +
                        ",1\n")
      << "the cursor is shown just after the character written at the frame's cursor";
}

INSTANTIATE_TEST_SUITE_P(Terminals, OutputInTmux, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TerminalCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
