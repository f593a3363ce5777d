// What else changes on a Linux virtual console while the program shows its
// screen: a font load, a message. The console's own contents (/dev/vcsaN) are
// remembered after each of the program's writes; the kernel marks the file when
// anything changes the console, so a wait can watch it at no cost while nothing
// does, and the cells that differ from what was remembered are the ones to write
// again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The number of the virtual console at `descriptor` (1 for tty1), 0 for any other file.
unsigned VirtualConsoleNumber(int descriptor);

class ConsoleWatch {
 public:
  // Watches the virtual console at `descriptor`. False, watching nothing, for
  // another terminal or a console whose contents cannot be read.
  bool Open(int descriptor);
  // To be polled for POLLPRI; -1 when nothing is watched.
  int Descriptor() const { return file_; }
  // Takes the console's contents as they are now, as the program's own.
  void Remember();
  // The cells of the `rows` x `columns` from the console's cell `top`, `left`
  // (0-based) on that differ from what was remembered, as 0-based row * columns +
  // column counted from there, at most `capacity` of them; `beside` tells whether
  // a cell outside them differs (of the rows watched). What they hold now is
  // remembered. Returns how many were written.
  std::size_t Changes(int top, int left, int rows, int columns, std::uint16_t* out, std::size_t capacity,
                      bool& beside);

 private:
  std::size_t Read(std::uint8_t* out);

  int file_ = -1;
  std::size_t known_length_ = 0;
};

}  // namespace platform
