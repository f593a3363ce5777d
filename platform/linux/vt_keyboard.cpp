#include "platform/linux/vt_keyboard.h"

#include <linux/kd.h>
#include <linux/keyboard.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/linux/kept_record.h"

namespace platform {

namespace {

constexpr unsigned kVirtualConsoleMajor = 4;
constexpr unsigned kLastVirtualConsole = 63;  // minors above are serial ports
constexpr std::size_t kMaxRead = 256;
// KDGKBLED: the lock flags now (bits 0 to 2) and as a console switch sets them (4 to 6).
constexpr std::uint8_t kLockFlags = 0x07;

// The record of the console's own mode and flags: "MODE FLAGS", read back by the
// next run (a killed run left the console in key codes) and by the service.
bool ReadSaved(const char* name, int& mode, std::uint8_t& locks) {
  char text[32] = {};
  return ReadKeptRecord(name, text, sizeof text) && ParseKeptKeyboard(text, mode, locks);
}

void Save(const char* name, int mode, std::uint8_t locks) {
  char text[32];
  std::snprintf(text, sizeof text, "%d %u\n", mode, static_cast<unsigned>(locks));
  SaveKeptRecord(name, text);
}

}  // namespace

bool ParseKeptKeyboard(const char* text, int& mode, std::uint8_t& locks) {
  unsigned flags = 0;
  int read_mode = 0;
  if (std::sscanf(text, "%d %u", &read_mode, &flags) != 2 || read_mode == K_MEDIUMRAW || flags > 0xFF) return false;
  mode = read_mode;
  locks = static_cast<std::uint8_t>(flags);
  return true;
}

KeptSetting GiveBackKeptKeyboard(int descriptor, const char* console) {
  char name[48];
  std::snprintf(name, sizeof name, "keyboard-%s", console);
  char text[32] = {};
  if (!ReadKeptRecord(name, text, sizeof text)) return KeptSetting::kNoneKept;
  int mode = K_UNICODE;
  std::uint8_t locks = 0;
  if (!ParseKeptKeyboard(text, mode, locks)) {
    mode = K_UNICODE;
    locks = 0;
  }
  if (::ioctl(descriptor, KDSKBMODE, mode) != 0) return KeptSetting::kRefused;
  ::ioctl(descriptor, KDSKBLED, static_cast<unsigned long>(locks));
  ForgetKeptRecord(name);
  return KeptSetting::kGivenBack;
}

bool VtKeyboard::Take(int descriptor) {
  struct stat device {};
  if (::fstat(descriptor, &device) != 0 || !S_ISCHR(device.st_mode) || major(device.st_rdev) != kVirtualConsoleMajor ||
      minor(device.st_rdev) == 0 || minor(device.st_rdev) > kLastVirtualConsole) {
    return false;
  }
  int mode = 0;
  unsigned char flags = 0;
  if (::ioctl(descriptor, KDGKBMODE, &mode) != 0 || ::ioctl(descriptor, KDGKBLED, &flags) != 0) return false;
  std::snprintf(saved_name_, sizeof saved_name_, "keyboard-tty%u", minor(device.st_rdev));
  own_mode_ = mode;
  own_locks_ = flags;
  // A run that was killed left the console in key codes; its record tells what it found.
  if (!ReadSaved(saved_name_, own_mode_, own_locks_)) {
    if (own_mode_ == K_MEDIUMRAW) own_mode_ = K_UNICODE;
    Save(saved_name_, own_mode_, own_locks_);
  }
  // The keymap reads whole only in the console's own mode: in key codes its
  // Unicode entries read as holes.
  if (mode != own_mode_) ::ioctl(descriptor, KDSKBMODE, own_mode_);
  for (int plane = 0; plane < kKeymapPlanes; ++plane) {
    for (int code = 0; code < kKeymapKeys; ++code) {
      kbentry entry = {static_cast<unsigned char>(plane), static_cast<unsigned char>(code), 0};
      keymap_.entries[plane][code] = ::ioctl(descriptor, KDGKBENT, &entry) == 0 ? entry.kb_value : 0;
    }
  }
  if (::ioctl(descriptor, KDSKBMODE, K_MEDIUMRAW) != 0) {
    ForgetKeptRecord(saved_name_);
    return false;
  }
  codes_.SetLocks(own_locks_ & kLockFlags);
  shown_locks_ = own_locks_ & kLockFlags;
  taken_ = true;
  // Output that Scroll Lock held before the run goes on.
  ::tcflow(descriptor, TCOON);
  return true;
}

std::size_t VtKeyboard::Read(int descriptor, std::uint8_t* buffer, std::size_t capacity, std::uint32_t& traps,
                             ssize_t& got) {
  std::uint8_t raw[kMaxRead];
  const std::size_t wanted = capacity / 2 < sizeof raw ? capacity / 2 : sizeof raw;
  got = ::read(descriptor, raw, wanted);
  if (got <= 0) return 0;
  const std::size_t length = codes_.Translate(raw, static_cast<std::size_t>(got), buffer, traps);
  // In key codes the kernel no longer toggles the lock lights; they show ours.
  if (codes_.Locks() != shown_locks_) {
    shown_locks_ = codes_.Locks();
    // The flags a console switch gives back (bits 4 to 6) stay as they were.
    ::ioctl(descriptor, KDSKBLED, static_cast<unsigned long>(shown_locks_ | (own_locks_ & ~kLockFlags)));
  }
  return length;
}

void VtKeyboard::GiveBack(int descriptor) {
  if (!taken_) return;
  taken_ = false;
  // A console that hung up refuses through this descriptor: the record stays, for
  // the service or the next run to give back.
  if (::ioctl(descriptor, KDSKBMODE, own_mode_) != 0) return;
  ::ioctl(descriptor, KDSKBLED, static_cast<unsigned long>(own_locks_));
  ForgetKeptRecord(saved_name_);
}

}  // namespace platform
