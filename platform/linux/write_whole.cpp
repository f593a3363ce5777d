#include "platform/linux/write_whole.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

bool WriteWhole(int descriptor, const void* bytes, std::size_t length) {
  const auto* next = static_cast<const unsigned char*>(bytes);
  while (length > 0) {
    const ssize_t written = ::write(descriptor, next, length);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    if (written == 0) {
      errno = EIO;
      return false;
    }
    next += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace platform
