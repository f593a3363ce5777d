#include "platform/linux/terminal_replies.h"

namespace platform {

termios RawMode(const termios& original) {
  termios raw = original;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO);    // typed keys are not shown
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // keys arrive one by one, not per line
  raw.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);  // Ctrl+V and Ctrl+O are ordinary keys
  raw.c_lflag |= ISIG;    // break keys arrive as signals, which we catch
  raw.c_lflag |= NOFLSH;  // a caught Ctrl+C must not throw away keys typed before it
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);  // Ctrl+S must not freeze the lock
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);  // Enter arrives as sent
  raw.c_iflag &= ~static_cast<tcflag_t>(ISTRIP);  // keep the eighth bit of UTF-8
  raw.c_cc[VMIN] = 0;   // a read returns what is there...
  raw.c_cc[VTIME] = 0;  // ...at once; waiting is done in poll
  return raw;
}

bool SameInputModes(const termios& a, const termios& b) {
  constexpr int kKeys[] = {VMIN, VTIME, VINTR, VQUIT, VSUSP};
  for (int key : kKeys) {
    if (a.c_cc[key] != b.c_cc[key]) return false;
  }
  return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag;
}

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
