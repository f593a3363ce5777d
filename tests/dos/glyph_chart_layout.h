// Where the reference program puts what the screen reader learns.
#pragma once

namespace dos_tests {

inline constexpr int kChartFirstRow = 0;    // 0-based rows of 64 characters each
inline constexpr int kChartColumns = 64;
inline constexpr int kChartAttribute = 0x07;
inline constexpr int kForegroundRow = 5;    // a full block in colour n at column n
inline constexpr int kBackgroundRow = 6;    // a blank on background n % 8 at column n
inline constexpr int kFullBlock = 0xDB;

}  // namespace dos_tests
