#include "platform/linux/kept_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/run_directory.h"
#include "platform/linux/write_whole.h"

namespace platform {

bool ReadKeptRecord(const char* name, char* text, std::size_t capacity) {
  FileError error;
  const int directory = OpenRunDirectory(error);
  if (directory < 0) return false;
  const int file = ::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  ::close(directory);
  if (file < 0) return false;
  const ssize_t got = ::read(file, text, capacity - 1);
  ::close(file);
  text[got > 0 ? got : 0] = '\0';
  return true;
}

void SaveKeptRecord(const char* name, const char* text) {
  FileError error;
  const int directory = OpenRunDirectory(error);
  if (directory < 0) return;
  const int file = ::openat(directory, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  ::close(directory);
  if (file < 0) return;
  WriteWhole(file, text);
  ::close(file);
}

void ForgetKeptRecord(const char* name) {
  FileError error;
  const int directory = OpenRunDirectory(error);
  if (directory < 0) return;
  ::unlinkat(directory, name, 0);
  ::close(directory);
}

bool IsRecordKept(const char* name) {
  FileError error;
  const int directory = OpenRunDirectory(error);
  if (directory < 0) return false;
  const bool kept = ::faccessat(directory, name, F_OK, AT_SYMLINK_NOFOLLOW) == 0;
  ::close(directory);
  return kept;
}

}  // namespace platform
