// What DOS writes after TGWGUARD.EXE has ended looks as it did before: its light
// grey on black, whatever colours the program's last screen was drawn in.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/dos/dos_steps.h"

namespace dos_tests {
namespace {

// The attributes of the cells from where `text` stands in a dump of the text
// buffer (`columns` cells a row) to the end of its row; empty when it is not there.
std::string AttributesFrom(const std::string& dump, const std::string& text, int columns) {
  std::string characters;
  for (std::size_t i = 0; i < dump.size(); i += 2) characters += dump[i];
  const std::size_t at = characters.find(text);
  if (at == std::string::npos) return "";
  std::string attributes;
  const std::size_t row_end = (at / columns + 1) * columns;
  for (std::size_t cell = at; cell < row_end; ++cell) attributes += dump[2 * cell + 1];
  return attributes;
}

struct WayOut {
  const char* what;
  const char* echo;  // what the batch file writes after it
  int columns;
};
// Each is followed by its ECHO line and a dump of the screen.
constexpr WayOut kWaysOut[] = {
    {"first setup", "AFTER SETUP", 80},
    {"the right password after a wrong one", "AFTER UNLOCK", 80},
    {"the version screen", "AFTER VERSION", 80},
    {"the version screen in a 40-column mode", "AFTER NARROW", 40},
};

TEST(DosBoxScreenGivenBack, DosWritesInItsOwnColoursAfterEveryWayOut) {
  std::vector<std::string> commands;
  const char* const runs[] = {"TGWGUARD.EXE", "TGWGUARD.EXE", "TGWGUARD.EXE /VER", "TGWGUARD.EXE /VER"};
  for (std::size_t i = 0; i < std::size(kWaysOut); ++i) {
    if (kWaysOut[i].columns == 40) commands.push_back("SETMODE.EXE 1");
    commands.push_back(runs[i]);
    commands.push_back(std::string("ECHO ") + kWaysOut[i].echo);
    commands.push_back("TEXTDUMP.EXE > D" + std::to_string(i) + ".BIN");
  }
  commands.push_back("SETMODE.EXE 3");
  const int last = static_cast<int>(commands.size()) - 1;
  DosBoxSession dosbox(commands);
  ASSERT_TRUE(dosbox.CopyDosProgram("SETMODE.EXE"));
  ASSERT_TRUE(dosbox.CopyDosProgram("TEXTDUMP.EXE"));
  ASSERT_TRUE(dosbox.Start()) << dosbox.Error();
  FirstSetup(dosbox, "Pass9", "Pass9");
  WaitForLock(dosbox);
  ASSERT_TRUE(dosbox.TypeEntry("Pass8", kFieldRow, kFieldColumn));
  ASSERT_TRUE(dosbox.WaitFor([&](const Image& shot) { return FieldEmpty(dosbox.Reader().Read(shot)); }))
      << dosbox.LastScreen().Describe();
  ASSERT_TRUE(dosbox.TypeEntry("Pass9", kFieldRow, kFieldColumn));
  int status = -1;
  ASSERT_TRUE(dosbox.WaitForStatus(status, last)) << dosbox.LastScreen().Describe();

  for (std::size_t i = 0; i < std::size(kWaysOut); ++i) {
    const WayOut& way = kWaysOut[i];
    const std::string dump = testing_support::ReadWholeFile(dosbox.DriveFile("D" + std::to_string(i) + ".BIN"));
    const std::string attributes = AttributesFrom(dump, way.echo, way.columns);
    ASSERT_FALSE(attributes.empty()) << way.what << ": no " << way.echo << " on the screen";
    EXPECT_EQ(attributes, std::string(attributes.size(), '\x07')) << "after " << way.what;
  }
}

// The pixels of a text row of the screenshot (1-based, 25 rows) that are not black.
std::vector<std::uint32_t> LitPixels(const Image& shot, int row) {
  std::vector<std::uint32_t> lit;
  for (int y = shot.height * (row - 1) / 25; y < shot.height * row / 25; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (shot.At(x, y) != 0) lit.push_back(shot.At(x, y));
    }
  }
  return lit;
}

bool AllOf(const std::vector<std::uint32_t>& pixels, std::uint32_t rgb) {
  return !pixels.empty() && std::all_of(pixels.begin(), pixels.end(), [&](std::uint32_t p) { return p == rgb; });
}

struct NarrowMode {
  const char* name;
  int mode;             // as SETMODE.EXE sets it
  std::uint32_t line;   // light grey on black as the mode shows it

  friend void PrintTo(const NarrowMode& narrow, std::ostream* out) { *out << narrow.name; }
};
// In the CGA graphics mode the BIOS draws a character in its attribute's lowest two
// bits: 07h is colour 3 of the palette, white.
const NarrowMode kNarrowModes[] = {{"Text40Columns", 1, 0xAAAAAA}, {"Graphics320x200", 4, 0xFFFFFF}};

class DosBoxNarrowMode : public testing::TestWithParam<NarrowMode> {};

// Without an 80-column text screen the lock's line is drawn again after each wrong
// entry, in the colours of the first time: never in those the field left set.
TEST_P(DosBoxNarrowMode, TheLocksLineKeepsItsColourAfterAWrongEntry) {
  const NarrowMode& narrow = GetParam();
  DosBoxSession dosbox({"TGWGUARD.EXE", "SETMODE.EXE " + std::to_string(narrow.mode), "TGWGUARD.EXE", "SETMODE.EXE 3"});
  ASSERT_TRUE(dosbox.CopyDosProgram("SETMODE.EXE"));
  ASSERT_TRUE(dosbox.Start()) << dosbox.Error();
  FirstSetup(dosbox, "Pass9", "Pass9");
  int status = -1;
  ASSERT_TRUE(dosbox.WaitForStatus(status, 0)) << dosbox.LastScreen().Describe();
  ASSERT_TRUE(dosbox.WaitFor([&](const Image& shot) { return AllOf(LitPixels(shot, 1), narrow.line); }));
  ASSERT_TRUE(dosbox.Type("Pass8"));
  // The typed blocks on the field's row, then, painted again, an empty field.
  ASSERT_TRUE(dosbox.WaitFor([&](const Image& shot) { return !LitPixels(shot, kFieldRow).empty(); }));
  ASSERT_TRUE(dosbox.Key("Return"));
  ASSERT_TRUE(dosbox.WaitFor([&](const Image& shot) { return LitPixels(shot, kFieldRow).empty(); }));
  const std::vector<std::uint32_t> line = LitPixels(dosbox.LastShot(), 1);
  EXPECT_TRUE(AllOf(line, narrow.line)) << line.size() << " lit pixels, the first " << std::hex
                                        << (line.empty() ? 0u : line[0]);
  ASSERT_TRUE(dosbox.Type("Pass9"));
  ASSERT_TRUE(dosbox.Key("Return"));
  ASSERT_TRUE(dosbox.WaitForStatus(status, 2));
  EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, DosBoxNarrowMode, testing::ValuesIn(kNarrowModes),
                         [](const testing::TestParamInfo<NarrowMode>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dos_tests
