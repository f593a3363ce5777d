// The terminal's modes for the run, and the one answer asked of it.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>

namespace platform {

// Raw mode for the lock: keys one by one, unechoed, break keys as signals.
termios RawMode(const termios& original);

// Whether the modes that decide how keys arrive and output is shown agree.
bool SameInputModes(const termios& a, const termios& b);

// Finds the terminal's answer "ESC [ row ; column R" among the bytes read.
bool ParseCursorReport(const std::uint8_t* bytes, std::size_t length, int& row, int& column);

}  // namespace platform
