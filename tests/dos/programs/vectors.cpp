// Prints the vectors and the setting TGWGUARD.EXE takes over for its run
// (keyboard, Ctrl+Break, Ctrl+C, critical error; DOS's break check), so that a
// test can compare them before and after it. It then switches the break check
// on, so that the program has a setting other than the default to give back.
#include <cstdio>

#include "platform/dos/real_mode.h"
#include "platform/dos/video.h"

using namespace platform::dos;

int main(int, char**) {
  char line[64];
  constexpr std::uint8_t kVectors[] = {0x09, 0x1B, 0x23, 0x24};
  for (const std::uint8_t vector : kVectors) {
    Registers r;
    r.ax = static_cast<std::uint16_t>(0x3500 | vector);
    InterruptWithEs<0x21>(r);
    std::snprintf(line, sizeof line, "vector %d at %d:%d\r\n", vector, r.es, r.bx);
    WriteThroughDos(line);
  }
  Registers r;
  r.ax = 0x3300;
  Interrupt<0x21>(r);
  std::snprintf(line, sizeof line, "break check %d\r\n", r.dx & 0xFF);
  WriteThroughDos(line);
  r = {};
  r.ax = 0x3301;
  r.dx = 1;
  Interrupt<0x21>(r);
  return 0;
}
