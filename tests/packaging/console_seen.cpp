#include "tests/packaging/console_seen.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace console_check {
namespace {

constexpr int kColours = 16;
constexpr std::uint8_t kFullBlock = 0xDB;
constexpr std::uint8_t kUpperHalf = 0xDF;
constexpr std::uint8_t kLowerHalf = 0xDC;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  std::uint32_t At(int x, int y) const {
    const std::size_t at = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x);
    return static_cast<std::uint32_t>(rgb[at] << 16 | rgb[at + 1] << 8 | rgb[at + 2]);
  }
};

// A binary PPM as qemu writes it: "P6", width, height, 255, then the pixels.
bool ReadPpm(const std::string& path, Image& image) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maximum = 0;
  if (!(in >> magic >> image.width >> image.height >> maximum) || magic != "P6" || maximum != 255) return false;
  in.get();
  image.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return image.width > 0 && image.height > 0 &&
         image.rgb.size() >= 3 * static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
}

// Whether the glyph's pixel at (x, y) of a cell `height` high is drawn in the
// foreground; false for a glyph whose shape is not plain geometry.
bool Geometric(std::uint8_t character) {
  return character == ' ' || character == 0 || character == kFullBlock || character == kUpperHalf ||
         character == kLowerHalf;
}
bool Foreground(std::uint8_t character, int y, int height) {
  if (character == kFullBlock) return true;
  if (character == kUpperHalf) return y < height / 2;
  if (character == kLowerHalf) return y >= height / 2;
  return false;
}

}  // namespace

int CompareSeen(const Screen& expected, const std::string& path) {
  Image image;
  if (!ReadPpm(path, image)) {
    std::printf("%s is no screen dump\n", path.c_str());
    return 1;
  }
  if (image.width % console::kColumns != 0 || image.height % console::kRows != 0) {
    std::printf("a %dx%d display is not 80x25 cells\n", image.width, image.height);
    return 1;
  }
  const int cell_width = image.width / console::kColumns;
  const int cell_height = image.height / console::kRows;
  // Each colour is learned from the first pixel the picture draws in it.
  std::array<std::uint32_t, kColours> seen{};
  std::array<bool, kColours> learned{};
  int wrong_cells = 0;
  for (int row = 0; row < console::kRows; ++row) {
    for (int column = 0; column < console::kColumns; ++column) {
      const Cell& cell = expected[row][column];
      if (!Geometric(cell.character)) continue;
      const int foreground = cell.attribute & 0x0F;
      const int background = cell.attribute >> 4 & 0x07;
      bool wrong = false;
      for (int y = 0; y < cell_height && !wrong; ++y) {
        for (int x = 0; x < cell_width && !wrong; ++x) {
          const int colour = Foreground(cell.character, y, cell_height) ? foreground : background;
          const std::uint32_t pixel = image.At(column * cell_width + x, row * cell_height + y);
          if (!learned[colour]) {
            learned[colour] = true;
            seen[colour] = pixel;
          }
          wrong = pixel != seen[colour];
        }
      }
      if (wrong && wrong_cells++ < 10) {
        std::printf("cell %d,%d (%02X in %02X) is not drawn as its glyph in its colours\n", row + 1, column + 1,
                    cell.character, cell.attribute);
      }
    }
  }
  int same = 0;
  std::printf("colours:");
  for (int colour = 0; colour < kColours; ++colour) {
    if (!learned[colour]) continue;
    std::printf(" %X=%06X", colour, seen[colour]);
    for (int other = 0; other < colour; ++other) {
      if (learned[other] && seen[other] == seen[colour]) {
        std::printf(" (as %X)", other);
        ++same;
      }
    }
  }
  std::printf("\n%dx%d cells of %dx%d: %d block cells wrong, %d colours shown as another\n", console::kColumns,
              console::kRows, cell_width, cell_height, wrong_cells, same);
  return wrong_cells == 0 && same == 0 ? 0 : 1;
}

}  // namespace console_check
