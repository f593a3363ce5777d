#include "console/screen_image.h"

#include "console/colours.h"

namespace console {

namespace {

// The display memory behind the text screen: character and attribute byte per
// cell, 160 bytes a row.
constexpr std::size_t kRowStride = 2 * kColumns;
constexpr std::size_t kDisplayBytes = kRowStride * kRows;

unsigned HeaderWord(const std::uint8_t* image, std::size_t offset_before) {
  const std::uint8_t* word = image - offset_before;
  return word[0] | (word[1] << 8);
}

// Stores one byte of display memory; bytes beyond the visible screen go nowhere.
void StoreDisplayByte(Console& console, std::size_t offset, std::uint8_t value) {
  if (offset >= kDisplayBytes) return;
  const int row = static_cast<int>(offset / kRowStride) + 1;
  const int column = static_cast<int>(offset % kRowStride / 2) + 1;
  const platform::Cell& cell = console.Screen().At(row, column);
  const bool is_character = offset % 2 == 0;
  console.StoreCell(row, column, is_character ? value : cell.character,
                    is_character ? cell.attribute : value);
}

}  // namespace

void ShowScreenImage(Console& console, const std::uint8_t* image, std::size_t start_offset) {
  if (!console.FitsScreen()) {
    // In the colours of the program's start, whatever an earlier screen left set.
    const int foreground = console.Screen().Foreground();
    const int background = console.Screen().Background();
    console.SetColour(kLightGrey, kBlack);
    console.Print("Unsupported Video Mode", true);
    console.SetColour(foreground, background);
    return;
  }
  const unsigned columns = HeaderWord(image, 6);
  const unsigned rows = HeaderWord(image, 4);
  const unsigned byte_count = HeaderWord(image, 2);
  if (byte_count == 0) return;

  const std::size_t row_bytes = 2 * columns;
  for (unsigned row = 0; row < rows; ++row) {
    const std::uint8_t* source = image + row * row_bytes;
    const std::size_t target = start_offset + kRowStride * row;
    for (std::size_t i = 0; i < row_bytes; ++i) StoreDisplayByte(console, target + i, source[i]);
  }
}

}  // namespace console
