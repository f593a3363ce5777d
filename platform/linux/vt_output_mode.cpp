#include "platform/linux/vt_output_mode.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/linux/console_watch.h"
#include "platform/linux/kept_record.h"
#include "platform/linux/run_directory.h"
#include "platform/linux/write_whole.h"

namespace platform {
namespace {

constexpr char kUtf8[] = "\033%G";
constexpr char kEightBit[] = "\033%@";
// A two-byte character at the top left: the cursor moves one cell where the
// console decodes UTF-8, two where each byte is a character.
constexpr char kProbe[] = "\033[H\xC3\xA9";
// /dev/vcsaN begins with rows, columns, the cursor's column and its row, then two
// bytes a cell.
constexpr int kHeaderBytes = 4;
constexpr int kCursorColumn = 2;
constexpr int kCursorRow = 3;
constexpr int kProbedBytes = 4;  // the probe's two cells
// The record's words for the console's own mode, as the service reads them too.
constexpr char kUtf8Word[] = "utf-8\n";
constexpr char kEightBitWord[] = "8-bit\n";

bool ReadAt(int file, std::uint8_t* out, std::size_t length, off_t at) {
  ssize_t got = 0;
  do {
    got = ::pread(file, out, length, at);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(length);
}

// Whether the console decodes UTF-8 now; taken to, when that cannot be seen. The
// probe's cells and the cursor are put back as they were.
bool DecodesUtf8(int descriptor, int screen) {
  std::uint8_t before[kHeaderBytes + kProbedBytes] = {};
  if (screen < 0 || !ReadAt(screen, before, sizeof before, 0)) return true;
  if (!WriteWhole(descriptor, kProbe)) return true;
  std::uint8_t after[kHeaderBytes] = {};
  const bool seen = ReadAt(screen, after, sizeof after, 0);
  while (::pwrite(screen, before + kHeaderBytes, kProbedBytes, kHeaderBytes) < 0 && errno == EINTR) {
  }
  char back[32];
  std::snprintf(back, sizeof back, "\033[%u;%uH", before[kCursorRow] + 1U, before[kCursorColumn] + 1U);
  WriteWhole(descriptor, back);
  return !seen || after[kCursorColumn] != 2;
}

// The record a killed run left: the console's own mode as that run knew it.
bool ReadSaved(const char* name, bool& utf8) {
  char text[16] = {};
  if (!ReadKeptRecord(name, text, sizeof text)) return false;
  if (std::strcmp(text, kUtf8Word) != 0 && std::strcmp(text, kEightBitWord) != 0) return false;
  utf8 = std::strcmp(text, kUtf8Word) == 0;
  return true;
}

// A torn record is refused when read; the console's mode is then taken as found.
void Save(const char* name, bool utf8) { SaveKeptRecord(name, utf8 ? kUtf8Word : kEightBitWord); }

}  // namespace

KeptSetting GiveBackKeptOutputMode(int descriptor, const char* console) {
  char name[48];
  std::snprintf(name, sizeof name, "output-%s", console);
  bool utf8 = true;
  const bool read = ReadSaved(name, utf8);
  if (!read && !IsRecordKept(name)) return KeptSetting::kNoneKept;
  if (read && !utf8 && !WriteWhole(descriptor, kEightBit)) return KeptSetting::kRefused;
  ForgetKeptRecord(name);
  return KeptSetting::kGivenBack;
}

bool VtOutputMode::Take(int descriptor) {
  const unsigned number = VirtualConsoleNumber(descriptor);
  if (number == 0) return false;
  char path[32];
  std::snprintf(path, sizeof path, "/dev/vcsa%u", number);
  screen_ = ::open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
  std::snprintf(saved_name_, sizeof saved_name_, "output-tty%u", number);
  // A run that was killed left the console in UTF-8; its record tells what it knew.
  if (!ReadSaved(saved_name_, own_utf8_)) {
    own_utf8_ = DecodesUtf8(descriptor, screen_);
    Save(saved_name_, own_utf8_);
  }
  taken_ = WriteWhole(descriptor, kUtf8);
  if (!taken_) {
    ForgetKeptRecord(saved_name_);
    if (screen_ >= 0) ::close(screen_);
    screen_ = -1;
  }
  return taken_;
}

void VtOutputMode::Follow(int descriptor) {
  if (!own_utf8_ || DecodesUtf8(descriptor, screen_)) return;
  own_utf8_ = false;
  Save(saved_name_, own_utf8_);
}

void VtOutputMode::Keep(int descriptor) {
  if (!taken_) return;
  Follow(descriptor);
  WriteWhole(descriptor, kUtf8);
}

void VtOutputMode::GiveBack(int descriptor) {
  if (!taken_) return;
  taken_ = false;
  Follow(descriptor);
  // A console that hung up takes nothing: the record stays, for the service or
  // the next run to give back.
  if (own_utf8_ || WriteWhole(descriptor, kEightBit)) ForgetKeptRecord(saved_name_);
  if (screen_ >= 0) ::close(screen_);
  screen_ = -1;
}

}  // namespace platform
