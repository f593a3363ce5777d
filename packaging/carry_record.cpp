// tgwguard-carry-record FROM INTO [PROGRAM]: copies the 30-byte password record of the
// program file FROM into the program file INTO, so that a new build of the program
// keeps the password of the one it replaces. FROM is only read; INTO is replaced
// atomically. With PROGRAM, INTO is then renamed over PROGRAM. Run as root, it holds
// the lock of root's saves from reading FROM until INTO is in place, so that a
// password change running meanwhile is either carried or told that it failed.
// Exit status: 0 carried, 2 a file holds no record, 3 input/output error, 64 usage.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

#include "platform/linux/save_turn.h"
#include "platform/own_file.h"
#include "store/file_bytes.h"
#include "store/record.h"

namespace {

constexpr int kCarried = 0;
constexpr int kRecordMissing = 2;
constexpr int kFileError = 3;
constexpr int kUsage = 64;

constexpr const char* kName = "tgwguard-carry-record";

int ReportFileError(const char* path, const platform::FileError& error) {
  std::fprintf(stderr, "%s: could not %s %s: %s\n", kName, error.operation, path,
               platform::DescribeError(error.code));
  return kFileError;
}

// The whole record behind the first marker in the file; a file that ends inside
// the record holds none that could be carried.
int FindRecord(const platform::FilePath& path, store::SearchResult& found) {
  platform::ReadOnlyFile file;
  platform::FileError error;
  if (!file.Open(path, error)) return ReportFileError(path.text, error);
  std::uint8_t marker[store::kMarkerLength];
  store::FormMarker(marker);  // made at run time, so this tool's file holds no record
  store::FileBytes source(file);
  found = store::SearchRecord(source, marker, store::kRecordLength);
  if (found.status == store::SearchStatus::kReadFailed) {
    return ReportFileError(path.text, source.Error());
  }
  if (found.status != store::SearchStatus::kFound || found.record_length != store::kRecordLength) {
    std::fprintf(stderr, "%s: %s holds no password record\n", kName, path.text);
    return kRecordMissing;
  }
  return kCarried;
}

bool ToPath(const char* text, platform::FilePath& path) {
  const std::size_t length = std::strlen(text);
  if (length == 0 || length >= platform::kMaxPathBytes) return false;
  std::memcpy(path.text, text, length + 1);
  return true;
}

// Renames INTO over PROGRAM and syncs PROGRAM's directory. Once renamed, the new
// program is in effect: a failed sync is only a warning.
int PutInPlace(const platform::FilePath& into, const platform::FilePath& program) {
  if (::rename(into.text, program.text) != 0) return ReportFileError(program.text, {"replace", errno});
  platform::FilePath directory = program;
  char* slash = std::strrchr(directory.text, '/');
  if (slash == nullptr) {
    std::strcpy(directory.text, ".");
  } else {
    slash[slash == directory.text ? 1 : 0] = '\0';
  }
  const int fd = ::open(directory.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    std::fprintf(stderr, "%s: %s is in place, but the disk did not confirm it: %s\n", kName,
                 program.text, platform::DescribeError(errno));
  }
  if (fd >= 0) ::close(fd);
  return kCarried;
}

}  // namespace

int main(int argc, char** argv) {
  platform::FilePath from;
  platform::FilePath into;
  platform::FilePath program;
  if ((argc != 3 && argc != 4) || !ToPath(argv[1], from) || !ToPath(argv[2], into) ||
      (argc == 4 && !ToPath(argv[3], program))) {
    std::fprintf(stderr, "usage: %s FROM INTO [PROGRAM]\n", kName);
    return kUsage;
  }
  platform::RootSaveLock saves;
  if (platform::FileError error; !saves.Take(error)) return ReportFileError(from.text, error);
  store::SearchResult old_record;
  store::SearchResult new_record;
  if (const int status = FindRecord(from, old_record); status != kCarried) return status;
  if (const int status = FindRecord(into, new_record); status != kCarried) return status;
  // Nothing to write keeps INTO's file as it is, inode included.
  if (!std::equal(old_record.record, old_record.record + store::kRecordLength, new_record.record)) {
    platform::FileError error;
    if (!platform::ReplaceRange(into, new_record.record_position - 1, old_record.record,
                                store::kRecordLength, error)) {
      return ReportFileError(into.text, error);
    }
  }
  return argc == 4 ? PutInPlace(into, program) : kCarried;
}
