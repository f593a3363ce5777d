// The lock picture, built into the program as a text-mode screen image, and the
// routine that copies such an image onto the display.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/console.h"

namespace console {

// Header (columns, rows, byte count: little-endian words) then character/attribute
// pairs, row by row.
inline constexpr std::size_t kImageHeaderBytes = 6;
inline constexpr std::size_t kLockImageBytes = kImageHeaderBytes + 2 * kRows * kColumns;

// An image with its header, as one block of bytes.
struct ScreenImageBlock {
  std::uint8_t bytes[kLockImageBytes];
};

extern const ScreenImageBlock LockScreenImageBlock;
// The address of the first cell; the header words lie just before it.
inline const std::uint8_t* const LockScreenImage = LockScreenImageBlock.bytes + kImageHeaderBytes;

// Copies the image into the display from the given byte offset (0 = row 1,
// column 1), 160 bytes a row. On a display that cannot show the 80x25 screen it
// prints "Unsupported Video Mode" on a line of its own instead.
void ShowScreenImage(Console& console, const std::uint8_t* image, std::size_t start_offset);

}  // namespace console
