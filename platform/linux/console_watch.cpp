#include "platform/linux/console_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

constexpr unsigned kVirtualConsoleMajor = 4;
constexpr unsigned kLastVirtualConsole = 63;

// /dev/vcsaN: rows, columns, cursor column and row, then character and attribute
// of every cell, row by row.
constexpr std::size_t kHeaderBytes = 4;
constexpr std::size_t kCellBytes = 2;
// Only the top rows are compared: those of the screen of the widest console, where
// it sits as low as it may (centred on the tallest).
constexpr std::size_t kMaxColumns = 1024;
constexpr std::size_t kWatchedRows = 64;
constexpr std::size_t kMaxBytes = kHeaderBytes + kCellBytes * kMaxColumns * kWatchedRows;

std::uint8_t known[kMaxBytes];
std::uint8_t now[kMaxBytes];

}  // namespace

unsigned VirtualConsoleNumber(int descriptor) {
  struct stat status = {};
  if (::fstat(descriptor, &status) != 0 || !S_ISCHR(status.st_mode)) return 0;
  const unsigned number = minor(status.st_rdev);
  if (major(status.st_rdev) != kVirtualConsoleMajor || number < 1 || number > kLastVirtualConsole) return 0;
  return number;
}

bool ConsoleWatch::Open(int descriptor) {
  const unsigned number = VirtualConsoleNumber(descriptor);
  if (number == 0) return false;
  char path[32];
  std::snprintf(path, sizeof path, "/dev/vcsa%u", number);
  file_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (file_ < 0) return false;
  Remember();
  return true;
}

// The header and the watched rows, from the start: a read also takes back the
// kernel's mark of a change.
std::size_t ConsoleWatch::Read(std::uint8_t* out) {
  std::size_t length = 0;
  while (length < kMaxBytes) {
    const ssize_t got = ::pread(file_, out + length, kMaxBytes - length, static_cast<off_t>(length));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  return length;
}

void ConsoleWatch::Remember() {
  if (file_ >= 0) known_length_ = Read(known);
}

std::size_t ConsoleWatch::Changes(int top, int left, int rows, int columns, std::uint16_t* out,
                                  std::size_t capacity, bool& beside) {
  beside = false;
  if (file_ < 0) return 0;
  const std::size_t length = Read(now);
  std::size_t count = 0;
  // A console of another size since (a font of other cells) is drawn anew on its
  // size's signal; nothing of it compares.
  const bool comparable = length >= kHeaderBytes && known_length_ == length && std::memcmp(now, known, 2) == 0;
  const std::size_t console_columns = length >= kHeaderBytes ? now[1] : 0;
  const std::size_t cells = comparable && console_columns > 0 ? (length - kHeaderBytes) / kCellBytes : 0;
  for (std::size_t cell = 0; cell < cells; ++cell) {
    const std::size_t at = kHeaderBytes + kCellBytes * cell;
    if (std::memcmp(now + at, known + at, kCellBytes) == 0) continue;
    const int row = static_cast<int>(cell / console_columns) - top;
    const int column = static_cast<int>(cell % console_columns) - left;
    if (row < 0 || row >= rows || column < 0 || column >= columns) {
      beside = true;
    } else if (count < capacity) {
      out[count++] = static_cast<std::uint16_t>(row * columns + column);
    }
  }
  std::memcpy(known, now, length);
  known_length_ = length;
  return count;
}

}  // namespace platform
