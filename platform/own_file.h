// The program's own executable: finding it, reading it, and replacing it whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sizes.h"

namespace platform {

inline constexpr std::size_t kMaxPathBytes = kPathBytes;

struct FilePath {
  char text[kMaxPathBytes] = {};
};

// What went wrong with the program file: the step that failed and errno.
struct FileError {
  const char* operation = nullptr;  // e.g. "open", "read", "rename"
  int code = 0;                     // errno value
};

// The path of the running executable (from /proc/self/exe).
bool OwnExecutablePath(FilePath& path, FileError& error);

// A file opened for reading only; never created.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  bool Open(const FilePath& path, FileError& error);
  std::int64_t Length() const { return length_; }
  // Reads exactly `length` bytes at `offset` (0-based).
  bool ReadAt(std::int64_t offset, std::uint8_t* buffer, std::size_t length, FileError& error);
  void Close();

 private:
  int descriptor_ = -1;
  std::int64_t length_ = 0;
};

// Writes `bytes` at `offset` (0-based) by an atomic replace: a copy in the same
// directory with the same mode (and owner where permitted) is patched, synced and
// renamed over the original, then the directory is synced. On failure the original
// is untouched and no temporary file remains.
bool ReplaceRange(const FilePath& path, std::int64_t offset, const std::uint8_t* bytes,
                  std::size_t length, FileError& error);

// Text describing an errno value.
const char* DescribeError(int code);

}  // namespace platform
