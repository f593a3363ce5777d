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

// What went wrong with the program file: the step that failed and why.
struct FileError {
  const char* operation = nullptr;  // e.g. "open", "read", "rename"
  int code = 0;                     // the platform's error value, or one of the codes below
};

// Codes the core sets itself, the same on every platform; negative, so that no
// platform's own error value is mistaken for one.
// A save found another file than the one its record was read from.
inline constexpr int kNotTheFileRead = -1;
// No memory for the work (the password hash's, say).
inline constexpr int kNoMemory = -2;
// The file is too large for the record's place in it to be kept.
inline constexpr int kTooLarge = -3;
// The core asked for something it may not (a save without a load, say).
inline constexpr int kBadRequest = -4;
// A tool of the system that the step runs (the disk's key slot tool, say) ended in failure.
inline constexpr int kToolFailed = -5;

// What tells one version of a file from another: a replace makes a new inode, a
// change in place a new size or modification time. A platform fills in what it
// has (DOS: no device or inode, and its packed date and time as the seconds).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

// An open file as the platform names it (a descriptor, a DOS handle): wide enough
// for any platform's, and read or made only by the platform.
enum class FileHandle : std::intptr_t { kNone = -1 };

// The path of the running executable, as the system knows it.
bool OwnExecutablePath(FilePath& path, FileError& error);

// Where that path cannot be named (the file was replaced under us, say): a name
// by which the running program can still be read, so the lock still locks and a
// save there fails and says so. False where the system has none.
bool RunningImagePath(FilePath& path);

// A file opened for reading only; never created.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  bool Open(const FilePath& path, FileError& error);
  std::int64_t Length() const { return identity_.size; }
  const FileIdentity& Identity() const { return identity_; }
  // Reads exactly `length` bytes at `offset` (0-based).
  bool ReadAt(std::int64_t offset, std::uint8_t* buffer, std::size_t length, FileError& error);
  void Close();

 protected:
  // The platform's own record of the open file; a replacement reads through it too.
  FileHandle handle_ = FileHandle::kNone;
  FileIdentity identity_;
};

// One replace of a range of a file: the original is opened first, so that what the
// caller checks in it is what is written over. Replace writes `bytes` at `offset`
// (0-based). Where the system has atomic renames (Linux), a copy in the same
// directory with the same mode (and owner where permitted) is patched, synced and
// renamed over the original, then the directory is synced; it refuses, writing
// nothing, when the path no longer names the file opened, and on failure the
// original is untouched and no temporary file remains; saves of root are
// serialised through a lock that only root can take. On DOS the range is written
// in place through the handle opened, a single write that closing commits.
// Replace returns true once the new bytes are in place; when the disk then did not
// confirm them (the directory's sync failed), Unconfirmed() names that step.
class FileReplacement : private ReadOnlyFile {
 public:
  bool Open(const FilePath& path, FileError& error);
  using ReadOnlyFile::Identity;
  using ReadOnlyFile::ReadAt;
  bool Replace(std::int64_t offset, const std::uint8_t* bytes, std::size_t length, FileError& error);
  // After a Replace that returned true: the step the disk did not confirm, or an
  // error without an operation.
  const FileError& Unconfirmed() const { return unconfirmed_; }

 private:
  FilePath path_;
  FileError unconfirmed_;
};

// Opens the file and replaces the range in one go.
bool ReplaceRange(const FilePath& path, std::int64_t offset, const std::uint8_t* bytes,
                  std::size_t length, FileError& error);

// Text describing the platform's error value or one of the codes above.
const char* DescribeError(int code);

// A line that tells the user what the error means on this platform, or nullptr
// when its description says enough.
const char* FileErrorHint(const FileError& error);

}  // namespace platform
