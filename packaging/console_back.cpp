// tgwguard-console-back INSTANCE: gives the console /dev/INSTANCE back what a lock
// that ended without giving it back itself (killed) kept in the run directory, a
// virtual console's keyboard mode and lock lights, its own font and its own way of
// taking bytes (UTF-8 or 8-bit), through the console's ioctls and sequences; and clears the console unless the lock on it was passed, so
// that the lock's picture does not stay behind, dead, in the console's own font.
// The lock's unit runs it whenever the lock's loop has ended, and a unit bound to
// the lock's when that unit has ended without running it (masked, then killed).
// Exit status: 0; 1 the console could not be opened, or a kept setting was refused
// (it stays kept, for the next lock); 64 usage.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/console_font.h"
#include "platform/linux/vt_keyboard.h"
#include "platform/linux/vt_output_mode.h"

namespace {

constexpr int kNotGivenBack = 1;
constexpr int kUsage = 64;

constexpr const char* kName = "tgwguard-console-back";

// Attributes, character set, autowrap and cursor as a terminal starts with them,
// then the display and its scrollback erased, cursor at the top left.
constexpr char kClear[] = "\033[0m\033(B\017\033[?7h\033[?25h\033[H\033[2J\033[3J";

const char* Setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : fallback;
}

// The loop's last step after the unlock marks the lock passed (let-logins-in).
bool Passed(const char* instance) {
  char path[256];
  std::snprintf(path, sizeof path, "%s/console-quiet/passed.%s", Setting("TGW_STATE_DIR", "/run/tgwguard"),
                instance);
  return ::access(path, F_OK) == 0;
}

void Clear(int console) {
  const char* bytes = kClear;
  std::size_t left = sizeof kClear - 1;
  while (left > 0) {
    const ssize_t written = ::write(console, bytes, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // output held (Scroll Lock) or gone: nothing waits for it
    bytes += written;
    left -= static_cast<std::size_t>(written);
  }
}

// Whether a lock kept anything of the console in the run directory, by the names
// the lock gives its records.
bool KeptAny(const char* instance) {
  constexpr const char* kRecords[] = {"/run/tgwguard/keyboard-%s", "/run/tgwguard/font-%s.psf",
                                      "/run/tgwguard/output-%s"};
  for (const char* record : kRecords) {
    char path[256];
    std::snprintf(path, sizeof path, record, instance);
    if (::access(path, F_OK) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const char* instance = argc == 2 ? argv[1] : "";
  if (instance[0] == '\0' || instance[0] == '.' || std::strchr(instance, '/') != nullptr) {
    std::fprintf(stderr, "usage: %s INSTANCE (a console's name, such as tty1)\n", kName);
    return kUsage;
  }
  // A passed console is another's now (a login's): it is not even opened, which
  // on a serial line could touch the line's modem signals, unless something of a
  // killed lock is left to give back.
  const bool passed = Passed(instance);
  if (passed && !KeptAny(instance)) return 0;
  char device[256];
  std::snprintf(device, sizeof device, "%s/%s", Setting("TGW_DEVICE_DIR", "/dev"), instance);
  const int console = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (console < 0) {
    std::fprintf(stderr, "%s: could not open %s: %s\n", kName, device, std::strerror(errno));
    return kNotGivenBack;
  }
  const platform::KeptSetting keyboard = platform::GiveBackKeptKeyboard(console, instance);
  const platform::KeptSetting font = platform::GiveBackKeptFont(console, instance);
  const platform::KeptSetting output = platform::GiveBackKeptOutputMode(console, instance);
  if (!passed) Clear(console);
  ::close(console);
  // Told to the journal: what a lock could not give back itself.
  if (keyboard == platform::KeptSetting::kGivenBack) std::printf("%s: keyboard mode and lock lights given back\n", device);
  if (font == platform::KeptSetting::kGivenBack) std::printf("%s: own font given back\n", device);
  if (output == platform::KeptSetting::kGivenBack) std::printf("%s: own way of taking bytes given back\n", device);
  int status = 0;
  if (keyboard == platform::KeptSetting::kRefused) {
    std::fprintf(stderr, "%s: %s refused its kept keyboard mode; it stays kept\n", kName, device);
    status = kNotGivenBack;
  }
  if (font == platform::KeptSetting::kRefused) {
    std::fprintf(stderr, "%s: %s refused its kept font; it stays kept\n", kName, device);
    status = kNotGivenBack;
  }
  if (output == platform::KeptSetting::kRefused) {
    std::fprintf(stderr, "%s: %s refused its kept way of taking bytes; it stays kept\n", kName, device);
    status = kNotGivenBack;
  }
  return status;
}
