// The one answer asked of the terminal: where its cursor stands.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Finds the terminal's answer "ESC [ row ; column R" among the bytes read.
bool ParseCursorReport(const std::uint8_t* bytes, std::size_t length, int& row, int& column);

}  // namespace platform
