#include "tests/packaging/console_seen.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <span>

#include "platform/code_page.h"
#include "tests/support/expected_screens.h"

namespace console_check {
namespace {

constexpr int kColours = 16;
constexpr int kGlyphs = 256;
constexpr std::uint8_t kBlank = ' ';
constexpr std::uint8_t kFullBlock = 0xDB;
constexpr std::uint8_t kUpperHalf = 0xDF;
constexpr std::uint8_t kLowerHalf = 0xDC;
// VGA text mode draws cells 9 pixels wide; the 9th column is the glyph's own
// 8th (line drawing) or background, so shapes are checked on the first 8.
constexpr int kNineDotCell = 9;

using Mask = std::string;  // '1' where the cell's pixel is the glyph's, row by row

std::string Utf8(std::uint8_t character) {
  char bytes[4];
  return std::string(bytes, static_cast<std::size_t>(platform::Cp437ToUtf8(character, bytes)));
}

// One way to read a cell: glyph class, foreground and background (-1 where the
// cell's shape leaves that colour unseen).
struct Reading {
  int glyph_class = -1;
  int foreground = -1;
  int background = -1;
};

// Holds what one chart taught. Learn does not empty classes_, so each chart needs a new Reader.
class Reader {
 public:
  bool Learn(const Image& chart, std::string& error);
  std::vector<Reading> Read(const Image& shot, int row, int column) const;
  // The cell's colours as palette digits, "?" for one the chart does not show.
  std::string Colours(const Image& shot, int row, int column) const;
  int ClassOf(std::uint8_t character) const { return class_of_[character]; }
  bool Blank(int glyph_class) const { return glyph_class == class_of_[kBlank]; }
  bool Full(int glyph_class) const { return glyph_class == class_of_[kFullBlock]; }
  int CellWidth() const { return cell_width_; }
  int CellHeight() const { return cell_height_; }

 private:
  // One pixel stands for the whole cell, which holds only for cells of a single colour. In a 9x16
  // cell it is pixel (4, 8), clear of the ninth column.
  std::uint32_t Centre(const Image& image, int row, int column) const {
    return image.At(column * cell_width_ + cell_width_ / 2, row * cell_height_ + cell_height_ / 2);
  }
  int ColourIndex(std::uint32_t rgb) const;
  bool HalfShape(std::uint8_t character, bool upper) const;

  int cell_width_ = 0;
  int cell_height_ = 0;
  std::array<std::uint32_t, kColours> palette_{};
  std::array<Mask, kGlyphs> masks_;
  std::array<int, kGlyphs> class_of_{};
  std::map<Mask, int> classes_;
};

int Reader::ColourIndex(std::uint32_t rgb) const {
  for (int i = 0; i < kColours; ++i) {
    if (palette_[i] == rgb) return i;
  }
  return -1;
}

// A half block: rows whole in the glyph's colour or in the background, the top
// one in the glyph's for the upper half, the bottom one for the lower (fonts
// split the cell near its middle, not always at it).
bool Reader::HalfShape(std::uint8_t character, bool upper) const {
  const int width = cell_width_ == kNineDotCell ? 8 : cell_width_;
  const Mask& mask = masks_[character];
  for (int y = 0; y < cell_height_; ++y) {
    const Mask row = mask.substr(static_cast<std::size_t>(y * cell_width_), static_cast<std::size_t>(width));
    if (row != Mask(static_cast<std::size_t>(width), row[0])) return false;
  }
  const bool top = mask[0] == '1';
  const bool bottom = mask[static_cast<std::size_t>((cell_height_ - 1) * cell_width_)] == '1';
  // An upper half needs an inked top and a plain bottom, a lower half the reverse: with upper
  // false, top must be 0 and bottom 1.
  return top == upper && bottom != upper;
}

bool Reader::Learn(const Image& chart, std::string& error) {
  if (chart.width % console::kColumns != 0 || chart.height % console::kRows != 0) {
    error = "the chart's " + std::to_string(chart.width) + "x" + std::to_string(chart.height) +
            " display is not 80x25 cells";
    return false;
  }
  cell_width_ = chart.width / console::kColumns;
  cell_height_ = chart.height / console::kRows;
  for (int colour = 0; colour < kColours; ++colour) palette_[colour] = Centre(chart, kForegroundRow, colour);
  // ColourIndex returns the first match, so of two equal entries the higher colour could never be
  // read. Bright colours shown as their dark ones would leave 8 here.
  const std::size_t distinct = std::set<std::uint32_t>(palette_.begin(), palette_.end()).size();
  if (distinct != kColours) {
    error = "the chart shows " + std::to_string(distinct) + " colours, not 16";
    return false;
  }
  for (int colour = 0; colour < kBackgrounds; ++colour) {
    // Read looks up ink and paper in the one palette, so a background must have the very value of
    // the full block with its number.
    if (Centre(chart, kBackgroundRow, colour) != palette_[colour]) {
      error = "the chart's background " + std::to_string(colour) + " is not its foreground " + std::to_string(colour);
      return false;
    }
  }
  const std::uint32_t ink = palette_[kChartAttribute & 0x0F];
  const std::uint32_t paper = palette_[kChartAttribute >> 4];
  for (int c = 0; c < kGlyphs; ++c) {
    Mask& mask = masks_[c];
    mask.clear();
    for (int y = 0; y < cell_height_; ++y) {
      for (int x = 0; x < cell_width_; ++x) {
        const std::uint32_t pixel = chart.At((c % kChartColumns) * cell_width_ + x, (c / kChartColumns) * cell_height_ + y);
        if (pixel != ink && pixel != paper) {
          error = "the chart's glyph " + std::to_string(c) + " is not drawn in its two colours";
          return false;
        }
        mask += pixel == ink ? '1' : '0';
      }
    }
    // emplace keeps an entry that is already there, so a class is the lowest character with that
    // shape: if 0 and 32 are both blank, both get class 0.
    class_of_[c] = classes_.emplace(mask, c).first->second;
  }
  // These shapes can be foretold without knowing the font. The last test refuses a chart whose
  // letter A came out blank.
  if (masks_[kBlank].find('1') != Mask::npos || masks_[kFullBlock].find('0') != Mask::npos ||
      !HalfShape(kUpperHalf, true) || !HalfShape(kLowerHalf, false) || ClassOf('A') == ClassOf(kBlank)) {
    error = "the chart's font draws no code page 437: a blank, a full block, half blocks and letters";
    return false;
  }
  return true;
}

std::string Reader::Colours(const Image& shot, int row, int column) const {
  std::set<int> colours;
  for (int y = 0; y < cell_height_; ++y) {
    for (int x = 0; x < cell_width_; ++x) colours.insert(ColourIndex(shot.At(column * cell_width_ + x, row * cell_height_ + y)));
  }
  std::string text;
  for (int colour : colours) text += std::string(text.empty() ? "" : " ") + (colour < 0 ? '?' : "0123456789ABCDEF"[colour]);
  return text;
}

// Returns the readings the pixels allow: none when a pixel is off the palette, when there are more
// than two colours or when no known shape fits.
std::vector<Reading> Reader::Read(const Image& shot, int row, int column) const {
  std::set<int> colours;
  std::vector<int> indices;
  for (int y = 0; y < cell_height_; ++y) {
    for (int x = 0; x < cell_width_; ++x) {
      const int index = ColourIndex(shot.At(column * cell_width_ + x, row * cell_height_ + y));
      if (index < 0) return {};
      indices.push_back(index);
      colours.insert(index);
    }
  }
  std::vector<Reading> readings;
  if (colours.size() == 1) {
    const int only = *colours.begin();
    // A blank on it, or a full block in it; a bright colour is never a background.
    if (only < kBackgrounds) readings.push_back({class_of_[kBlank], -1, only});
    readings.push_back({class_of_[kFullBlock], only, -1});
    return readings;
  }
  if (colours.size() != 2) return {};
  const int first = *colours.begin();
  const int second = *colours.rbegin();
  // Either colour may be the ink. A cell with 4 above and 1 below is an upper half in 4 on 1 and,
  // if the font's halves are exact inverses, also a lower half in 1 on 4; both are kept.
  for (const auto& [ink, paper] : {std::pair{first, second}, std::pair{second, first}}) {
    // Backgrounds stop at 7, so of colours 1 and 15 only 15 on 1 is tried.
    if (paper >= kBackgrounds) continue;
    Mask mask;
    for (int index : indices) mask += index == ink ? '1' : '0';
    const auto found = classes_.find(mask);
    if (found != classes_.end()) readings.push_back({found->second, ink, paper});
  }
  return readings;
}

// The colour a shape hides is not compared: a wanted blank with attribute 0x17 fits a reading of a
// blank on 1, whose foreground is -1.
bool Shows(const Reader& reader, const Reading& reading, int glyph_class, int foreground, int background) {
  return reading.glyph_class == glyph_class && (reader.Blank(glyph_class) || reading.foreground == foreground) &&
         (reader.Full(glyph_class) || reading.background == background);
}

// A colour the cell's shape leaves unseen is "-".
std::string Describe(std::uint8_t character, int foreground, int background) {
  const auto colour = [](int index) { return index < 0 ? std::string("-") : std::string(1, "0123456789ABCDEF"[index]); };
  return "'" + Utf8(character) + "' " + "0123456789ABCDEF"[character >> 4] + "0123456789ABCDEF"[character & 0x0F] +
         " in " + colour(foreground) + " on " + colour(background);
}

}  // namespace

// An unknown scenario leaves the screen as it was. A known one starts from default cells, so gaps
// between segments expect blanks in 0x07.
bool ExpectedScreen(const std::string& scenario, Screen& screen) {
  std::span<const expected::Segment> segments;
  if (scenario == "first" || scenario == "refused") segments = expected::kLockPicture;
  else if (scenario == "halt") segments = expected::kHaltScreen;
  else return false;
  screen = {};
  for (const expected::Segment& segment : segments) {
    int column = segment.column;
    for (int copy = 0; copy < segment.repeat; ++copy) {
      for (char c : segment.text) {
        // The tables count rows and columns from 1, and the column runs on through the copies: two
        // characters repeated 3 times from column 5 fill indices 4 to 9. A segment must end within
        // its row.
        screen[segment.row - 1][column++ - 1] = {static_cast<std::uint8_t>(c),
                                                 static_cast<std::uint8_t>(segment.attribute)};
      }
    }
  }
  return true;
}

Screen ChartScreen() {
  Screen chart{};
  for (int c = 0; c < kGlyphs; ++c) {
    chart[c / kChartColumns][c % kChartColumns] = {static_cast<std::uint8_t>(c), kChartAttribute};
  }
  for (int colour = 0; colour < kColours; ++colour) {
    chart[kForegroundRow][colour] = {kFullBlock, static_cast<std::uint8_t>(colour)};
  }
  for (int colour = 0; colour < kBackgrounds; ++colour) {
    // Colour 3 gives 0x37; the foreground 7 does not show in a blank.
    chart[kBackgroundRow][colour] = {kBlank, static_cast<std::uint8_t>(colour << 4 | 0x07)};
  }
  return chart;
}

bool ReadPpm(const std::string& path, Image& image) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maximum = 0;
  if (!(in >> magic >> image.width >> image.height >> maximum) || magic != "P6" || maximum != 255) return false;
  // A single whitespace byte ends the header. Skipping more would eat pixel bytes that happen to
  // equal a space or a line end.
  in.get();
  const std::string rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  // The count means something only when both sides are positive. Too few bytes fail, so a caller
  // can read again later; the image's width and height may have changed by then.
  if (image.width <= 0 || image.height <= 0 || rgb.size() < 3 * count) return false;
  image.pixels.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The inner casts keep a signed char from extending its sign: byte 0xAA would otherwise set
    // all the bits above it.
    image.pixels[i] = static_cast<std::uint32_t>(static_cast<std::uint8_t>(rgb[3 * i]) << 16 |
                                                 static_cast<std::uint8_t>(rgb[3 * i + 1]) << 8 |
                                                 static_cast<std::uint8_t>(rgb[3 * i + 2]));
  }
  return true;
}

Seen CompareSeen(const Screen& expected, const Image& chart, const Image& shot) {
  Seen seen;
  Reader reader;
  std::string error;
  if (!reader.Learn(chart, error)) {
    seen.report = error + "\n";
    return seen;
  }
  // The cell size comes from the chart, so a dump of another size cannot be cut into cells.
  // learned stays false here too.
  if (shot.width != chart.width || shot.height != chart.height) {
    seen.report = "the dump is " + std::to_string(shot.width) + "x" + std::to_string(shot.height) +
                  ", the chart " + std::to_string(chart.width) + "x" + std::to_string(chart.height) + "\n";
    return seen;
  }
  seen.learned = true;
  std::set<int> expected_colours;
  std::set<int> shown_colours;
  for (int row = 0; row < console::kRows; ++row) {
    for (int column = 0; column < console::kColumns; ++column) {
      const Cell& want = expected[row][column];
      const int glyph_class = reader.ClassOf(want.character);
      const int foreground = want.attribute & 0x0F;
      // Bit 7 is dropped: 0x9F has background 1, not 9.
      const int background = want.attribute >> 4 & 0x07;
      std::vector<int> colours;
      // Only colours the wanted shape lets a viewer see are counted: a blank adds its background,
      // a full block its foreground, other shapes both.
      if (!reader.Blank(glyph_class)) colours.push_back(foreground);
      if (!reader.Full(glyph_class)) colours.push_back(background);
      expected_colours.insert(colours.begin(), colours.end());
      const std::vector<Reading> readings = reader.Read(shot, row, column);
      bool right = false;
      bool same_glyph = false;
      for (const Reading& reading : readings) {
        right = right || Shows(reader, reading, glyph_class, foreground, background);
        same_glyph = same_glyph || reading.glyph_class == glyph_class;
      }
      if (right) {
        shown_colours.insert(colours.begin(), colours.end());
        continue;
      }
      ++seen.wrong;
      // On an all-black dump a wanted A is a glyph fault, but a wanted blank on 1 is a colour
      // fault, since a blank on 0 is among the readings. The two counts add up to wrong.
      ++(same_glyph ? seen.colour_wrong : seen.glyph_wrong);
      // The counts go on after the report has named 12 cells.
      if (seen.wrong > 12) continue;
      std::string shows = "no known glyph in " + reader.Colours(shot, row, column);
      if (!readings.empty()) {
        const Reading& reading = readings.front();
        // A class number is its lowest character, so a space could be printed as character 0. The
        // wanted character is named when the class agrees.
        const int character = reading.glyph_class == glyph_class ? want.character : reading.glyph_class;
        shows = Describe(static_cast<std::uint8_t>(character), reading.foreground, reading.background);
      }
      char line[160];
      std::snprintf(line, sizeof line, "cell %d,%d shows %s, expected %s\n", row + 1, column + 1, shows.c_str(),
                    Describe(want.character, foreground, background).c_str());
      seen.report += line;
    }
  }
  seen.colours_expected = static_cast<int>(expected_colours.size());
  seen.colours_shown = static_cast<int>(shown_colours.size());
  char summary[200];
  std::snprintf(summary, sizeof summary,
                "80x25 cells of %dx%d: %d cells wrong (%d in their glyph, %d in their colours only), %d of the "
                "screen's %d colours shown\n",
                reader.CellWidth(), reader.CellHeight(), seen.wrong, seen.glyph_wrong, seen.colour_wrong,
                seen.colours_shown, seen.colours_expected);
  seen.report += summary;
  return seen;
}

// Each cell as the glyph it shows, whatever its colours: a blank as a space, a
// cell of no known glyph as '?'. Serves screens the tests hold no table of (the
// boot loader's).
bool ReadText(const Image& chart, const Image& shot, std::string& text) {
  Reader reader;
  if (!reader.Learn(chart, text)) return false;
  if (shot.width != chart.width || shot.height != chart.height) {
    text = "the dump is " + std::to_string(shot.width) + "x" + std::to_string(shot.height) + ", the chart " +
           std::to_string(chart.width) + "x" + std::to_string(chart.height);
    return false;
  }
  text.clear();
  for (int row = 0; row < console::kRows; ++row) {
    std::string line;
    for (int column = 0; column < console::kColumns; ++column) {
      const std::vector<Reading> readings = reader.Read(shot, row, column);
      if (readings.empty()) line += '?';
      else if (reader.Blank(readings.front().glyph_class)) line += ' ';
      else line += Utf8(static_cast<std::uint8_t>(readings.front().glyph_class));
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return true;
}

}  // namespace console_check
