// Bytes as lower-case hexadecimal, for comparing hash outputs in failure messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace store_testing {

inline std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

}  // namespace store_testing
