// What the QEMU console test checks a guest against:
//
//   console_check picture first|refused|halt DUMP [TOP LEFT]
//                                                    the lock's screen, cell for cell,
//                                                    its first cell at the console's
//                                                    0-based TOP, LEFT (default 0 0)
//   console_check seen first|refused|halt CHART PPM  the lock's screen as qemu shows it,
//                                                    read with the glyphs and colours of
//                                                    the chart's dump CHART
//   console_check vcsa chart|first|refused|halt VCSA the chart or the lock's screen, as
//                                                    /dev/vcsaN takes it
//   console_check text first|refused|halt OUT        the lock's screen as a terminal takes
//                                                    it: UTF-8 and colours, cell by cell
//   console_check font FOLDER WIDTH HEIGHT PSF       the code page 437 font the lock
//                                                    builds from FOLDER's VGA fonts
//   console_check show DUMP                          the dump as text, for the log
//   console_check read CHART PPM                     qemu's screen dump as text, read
//                                                    with the chart's glyphs
//   console_check tones WAV                          the tones in a recording
//
// DUMP is the hex text of a virtual console's /dev/vcsa (rows, columns, cursor,
// then character and attribute of every cell). The expected screen comes from the
// tests' tables of the lock's screens; on a console larger than 80x25 every cell
// outside the screen's 80x25 must be blank, and a blank cell is compared by its
// background, all that shows of it. `tones` prints one line per tone heard
// (start and length in ms, mean, lowest and highest frequency in Hz), found by
// the zero crossings of the signal.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "console/text_screen.h"
#include "platform/linux/cp437.h"
#include "tests/packaging/console_font_file.h"
#include "tests/packaging/console_seen.h"
#include "tests/support/expected_screens.h"
#include "tests/support/wav_sound.h"

namespace {

struct Dump {
  int rows = 0;
  int columns = 0;
  std::vector<std::uint8_t> cells;  // character, attribute
};

bool ReadDump(const char* path, Dump& dump) {
  std::ifstream in(path);
  std::string hex((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (char c : hex) {
    int nibble = -1;
    if (c >= '0' && c <= '9') nibble = c - '0';
    if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
    if (nibble < 0) continue;
    if (high < 0) {
      high = nibble;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | nibble));
      high = -1;
    }
  }
  if (bytes.size() < 4) return false;
  dump.rows = bytes[0];
  dump.columns = bytes[1];
  dump.cells.assign(bytes.begin() + 4, bytes.end());
  return dump.cells.size() == static_cast<std::size_t>(2 * dump.rows * dump.columns);
}

using console_check::Cell;
using console_check::Screen;

bool Blank(std::uint8_t character) { return character == ' ' || character == 0; }

std::string Glyph(std::uint8_t character) {
  char bytes[4];
  return std::string(bytes, static_cast<std::size_t>(platform::Cp437ToUtf8(character, bytes)));
}

int ComparePicture(const std::string& scenario, const Dump& dump, int top, int left) {
  if (dump.rows < top + console::kRows || dump.columns < left + console::kColumns) {
    std::printf("console is %dx%d, smaller than 80x25\n", dump.columns, dump.rows);
    return 1;
  }
  Screen expected;
  if (!console_check::ExpectedScreen(scenario, expected)) {
    std::printf("no picture named %s\n", scenario.c_str());
    return 1;
  }
  int wrong = 0;
  int foreign = 0;
  for (int row = 1; row <= dump.rows; ++row) {
    for (int column = 1; column <= dump.columns; ++column) {
      const std::size_t at = 2 * static_cast<std::size_t>((row - 1) * dump.columns + column - 1);
      const std::uint8_t character = dump.cells[at];
      const std::uint8_t attribute = dump.cells[at + 1];
      if (row <= top || row > top + console::kRows || column <= left || column > left + console::kColumns) {
        if (character != ' ' && character != 0) {
          if (foreign++ < 5) std::printf("foreign %d,%d: %s\n", row, column, Glyph(character).c_str());
        }
        continue;
      }
      const Cell& want = expected[row - top - 1][column - left - 1];
      if (character == want.character && attribute == want.attribute) continue;
      // The console erases in normal intensity: a blank shows only its background.
      if (Blank(character) && Blank(want.character) && (attribute & 0x70) == (want.attribute & 0x70)) continue;
      if (wrong++ < 10) {
        std::printf("cell %d,%d: %s %02X, expected %s %02X\n", row, column, Glyph(character).c_str(), attribute,
                    Glyph(want.character).c_str(), want.attribute);
      }
    }
  }
  std::printf("%s picture on %dx%d at %d,%d: %d cells differ, %d foreign cells outside 80x25\n", scenario.c_str(),
              dump.columns, dump.rows, top, left, wrong, foreign);
  return wrong == 0 && foreign == 0 ? 0 : 1;
}

int Show(const Dump& dump) {
  std::printf("%dx%d\n", dump.columns, dump.rows);
  for (int row = 0; row < dump.rows; ++row) {
    std::string line;
    for (int column = 0; column < dump.columns; ++column) {
      line += Glyph(dump.cells[2 * static_cast<std::size_t>(row * dump.columns + column)]);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

// One line per tone, in whole numbers: start ms, length ms, mean, lowest and
// highest Hz.
int Tones(const char* path) {
  testing_support::Sound sound;
  std::string error;
  if (!testing_support::ReadWav(path, sound, error)) {
    std::printf("%s\n", error.c_str());
    return 1;
  }
  for (const testing_support::Tone& tone : testing_support::Tones(sound)) {
    std::printf("%.0f %.0f %.0f %.0f %.0f\n", tone.start_ms, tone.length_ms, tone.mean_hz, tone.lowest_hz,
                tone.highest_hz);
  }
  return 0;
}

// The screen dump read cell by cell; "is no screen dump" while either file is
// not whole yet.
int Seen(const Screen& expected, const char* chart_path, const char* shot_path) {
  console_check::Image chart;
  console_check::Image shot;
  if (!console_check::ReadPpm(chart_path, chart) || !console_check::ReadPpm(shot_path, shot)) {
    std::printf("%s or %s is no screen dump\n", chart_path, shot_path);
    return 1;
  }
  const console_check::Seen seen = console_check::CompareSeen(expected, chart, shot);
  std::printf("%s", seen.report.c_str());
  return seen.learned && seen.wrong == 0 ? 0 : 1;
}

// The screen dump as text; "is no screen dump" while either file is not whole yet.
int ReadShown(const char* chart_path, const char* shot_path) {
  console_check::Image chart;
  console_check::Image shot;
  if (!console_check::ReadPpm(chart_path, chart) || !console_check::ReadPpm(shot_path, shot)) {
    std::printf("%s or %s is no screen dump\n", chart_path, shot_path);
    return 1;
  }
  std::string text;
  const bool read = console_check::ReadText(chart, shot, text);
  std::printf("%s%s", text.c_str(), read ? "" : "\n");
  return read ? 0 : 1;
}

// A screen as /dev/vcsaN takes it: rows, columns, the cursor (put in a corner
// the reader never looks at), then character and attribute of every cell.
int WriteVcsa(const Screen& screen, const char* path) {
  std::ofstream out(path, std::ios::binary);
  out.put(static_cast<char>(console::kRows)).put(static_cast<char>(console::kColumns));
  out.put(static_cast<char>(console::kColumns - 1)).put(static_cast<char>(console::kRows - 1));
  for (const auto& row : screen) {
    for (const Cell& cell : row) out.put(static_cast<char>(cell.character)).put(static_cast<char>(cell.attribute));
  }
  return out ? 0 : 1;
}

// A screen as the Linux console takes it through its terminal, in UTF-8 mode: each row placed,
// each colour change an SGR sequence (bright foregrounds as bold), each glyph in
// UTF-8, so that the console's font draws it by its Unicode table.
int WriteTerminal(const Screen& screen, const char* path) {
  constexpr int kAnsiOfVga[] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::string bytes = "\x1b%G\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
  int attribute = -1;
  for (int row = 0; row < console::kRows; ++row) {
    bytes += "\x1b[" + std::to_string(row + 1) + ";1H";
    for (const Cell& cell : screen[static_cast<std::size_t>(row)]) {
      if (cell.attribute != attribute) {
        attribute = cell.attribute;
        bytes += "\x1b[0;" + std::to_string(30 + kAnsiOfVga[attribute & 0x07]) + ";" +
                 std::to_string(40 + kAnsiOfVga[attribute >> 4 & 0x07]) + ((attribute & 0x08) != 0 ? ";1m" : "m");
      }
      bytes += Blank(cell.character) ? std::string(" ") : Glyph(cell.character);
    }
  }
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  Dump dump;
  if (command == "picture" && (argc == 4 || argc == 6) && ReadDump(argv[3], dump)) {
    return ComparePicture(argv[2], dump, argc == 6 ? std::atoi(argv[4]) : 0, argc == 6 ? std::atoi(argv[5]) : 0);
  }
  Screen expected;
  if (command == "seen" && argc == 5 && console_check::ExpectedScreen(argv[2], expected)) return Seen(expected, argv[3], argv[4]);
  if (command == "vcsa" && argc == 4 && std::string(argv[2]) == "chart") {
    return WriteVcsa(console_check::ChartScreen(), argv[3]);
  }
  if (command == "vcsa" && argc == 4 && console_check::ExpectedScreen(argv[2], expected)) {
    return WriteVcsa(expected, argv[3]);
  }
  if (command == "text" && argc == 4 && console_check::ExpectedScreen(argv[2], expected)) {
    return WriteTerminal(expected, argv[3]);
  }
  if (command == "font" && argc == 6) {
    return console_check::WriteConsoleFont(argv[2], {std::atoi(argv[3]), std::atoi(argv[4])}, argv[5]);
  }
  if (command == "show" && argc == 3 && ReadDump(argv[2], dump)) return Show(dump);
  if (command == "read" && argc == 4) return ReadShown(argv[2], argv[3]);
  if (command == "tones" && argc == 3) return Tones(argv[2]);
  std::fprintf(stderr,
               "usage: console_check picture first|refused|halt DUMP | seen first|refused|halt CHART PPM |"
               " vcsa chart|first|refused|halt VCSA | text first|refused|halt OUT | font FOLDER WIDTH HEIGHT PSF | show DUMP | read CHART PPM | tones WAV\n");
  return 64;
}
