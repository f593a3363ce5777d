// Writes the colour text buffer (B800h, 4000 bytes: 25 rows of 80 cells, or of 40
// in the 40-column modes followed by what lies beyond) to standard output as it
// is, so that a test can read what the program before it left on the screen.
#include <cstdint>

#include "platform/dos/real_mode.h"

namespace {

constexpr std::uint16_t kColourBuffer = 0xB800;
constexpr std::uint16_t kBytes = 4000;
std::uint8_t cells[kBytes];

}  // namespace

int main(int, char**) {
  using namespace platform::dos;
  for (std::uint16_t i = 0; i < kBytes; ++i) cells[i] = ReadFarByte(kColourBuffer, i);
  Registers r;
  r.ax = 0x4000;
  r.bx = 1;  // standard output
  r.cx = kBytes;
  r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(cells));
  Interrupt<0x21>(r);
  return r.carry || r.ax != kBytes ? 1 : 0;
}
