// One write of a whole buffer: a descriptor may take less than it is given, or be
// interrupted by a signal (the break keys' traps), and neither may cut the bytes short.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// Writes all `length` bytes, again after EINTR. False, with errno set, when the
// descriptor fails or takes nothing (EIO: it would never let the write finish).
bool WriteWhole(int descriptor, const void* bytes, std::size_t length);

inline bool WriteWhole(int descriptor, std::string_view text) {
  return WriteWhole(descriptor, text.data(), text.size());
}

}  // namespace platform
