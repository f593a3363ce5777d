// The reference screen the DOSBox tests learn DOSBox's font and colours from:
// every character in light grey on black, a full block in every foreground
// colour, a blank in every background colour, all stored straight into video
// memory. It stays until a key is pressed.
#include <cstdint>

#include "platform/dos/real_mode.h"
#include "tests/dos/glyph_chart_layout.h"

using namespace platform::dos;

namespace {

void Store(int row, int column, std::uint8_t character, std::uint8_t attribute) {
  WriteFarWord(0xB800, static_cast<std::uint16_t>((row * 80 + column) * 2),
               static_cast<std::uint16_t>(attribute << 8 | character));
}

}  // namespace

int main(int, char**) {
  Registers r;
  r.ax = 0x0003;  // 80x25 colour text, cleared
  Interrupt<0x10>(r);
  r = {};
  r.ax = 0x0100;
  r.cx = 0x2000;  // no cursor to get in the way
  Interrupt<0x10>(r);
  for (int c = 0; c < 256; ++c) {
    Store(dos_tests::kChartFirstRow + c / dos_tests::kChartColumns, c % dos_tests::kChartColumns,
          static_cast<std::uint8_t>(c), dos_tests::kChartAttribute);
  }
  for (int colour = 0; colour < 16; ++colour) {
    Store(dos_tests::kForegroundRow, colour, dos_tests::kFullBlock, static_cast<std::uint8_t>(colour));
    Store(dos_tests::kBackgroundRow, colour, ' ', static_cast<std::uint8_t>((colour & 7) << 4));
  }
  for (;;) {
    r = {};
    r.ax = 0x0100;
    std::uint16_t ax = 0x0100;
    std::uint8_t empty;
    asm volatile("int $0x16\n\tsetz %1" : "+a"(ax), "=qm"(empty) : : "cc", "memory");
    if (!empty) break;
    HaltUntilInterrupt();
  }
  return 0;
}
