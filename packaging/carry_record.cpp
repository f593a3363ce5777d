// tgwguard-carry-record FROM INTO: copies the 30-byte password record of the program
// file FROM into the program file INTO, so that a new build of the program keeps the
// password of the one it replaces. FROM is only read; INTO is replaced atomically.
// Exit status: 0 carried, 2 a file holds no record, 3 input/output error, 64 usage.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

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

}  // namespace

int main(int argc, char** argv) {
  platform::FilePath from;
  platform::FilePath into;
  if (argc != 3 || !ToPath(argv[1], from) || !ToPath(argv[2], into)) {
    std::fprintf(stderr, "usage: %s FROM INTO\n", kName);
    return kUsage;
  }
  store::SearchResult old_record;
  store::SearchResult new_record;
  if (const int status = FindRecord(from, old_record); status != kCarried) return status;
  if (const int status = FindRecord(into, new_record); status != kCarried) return status;
  // Nothing to write keeps INTO's file as it is, inode included.
  if (std::equal(old_record.record, old_record.record + store::kRecordLength, new_record.record)) {
    return kCarried;
  }
  platform::FileError error;
  if (!platform::ReplaceRange(into, new_record.record_position - 1, old_record.record,
                              store::kRecordLength, error)) {
    return ReportFileError(into.text, error);
  }
  return kCarried;
}
