#include "platform/linux/terminal_replies.h"

namespace platform {

bool ParseCursorReport(const std::uint8_t* bytes, std::size_t length, int& row, int& column) {
  for (std::size_t start = 0; start + 1 < length; ++start) {
    if (bytes[start] != 0x1B || bytes[start + 1] != '[') continue;
    int numbers[2] = {0, 0};
    int index = 0;
    bool digits = false;
    for (std::size_t i = start + 2; i < length; ++i) {
      const std::uint8_t byte = bytes[i];
      if (byte >= '0' && byte <= '9' && numbers[index] < 10'000) {
        numbers[index] = numbers[index] * 10 + (byte - '0');
        digits = true;
      } else if (byte == ';' && index == 0 && digits) {
        index = 1;
        digits = false;
      } else {
        if (byte == 'R' && index == 1 && digits && numbers[0] > 0 && numbers[1] > 0) {
          row = numbers[0];
          column = numbers[1];
          return true;
        }
        break;
      }
    }
  }
  return false;
}

}  // namespace platform
