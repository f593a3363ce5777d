// Sets the BIOS video mode given on the command line (decimal), as a batch file
// of the tests needs to start the program in another mode.
#include "platform/dos/real_mode.h"

int main(int argc, char** argv) {
  int mode = 0;
  for (const char* c = argc > 1 ? argv[1] : ""; *c != '\0'; ++c) {
    if (*c >= '0' && *c <= '9') mode = mode * 10 + (*c - '0');
  }
  platform::dos::Registers r;
  r.ax = static_cast<std::uint16_t>(mode & 0x7F);
  platform::dos::Interrupt<0x10>(r);
  return 0;
}
