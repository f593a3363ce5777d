#include "platform/linux/raw_mode.h"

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

}  // namespace platform
