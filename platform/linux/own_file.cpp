#include "platform/own_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "platform/linux/save_turn.h"
#include "platform/linux/temporary_copy.h"
#include "platform/linux/write_whole.h"

namespace platform {

namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";
constexpr std::size_t kCopyChunk = 64 * 1024;

bool Fail(FileError& error, const char* operation, int code) {
  error = {operation, code};
  return false;
}

// A file's handle here is its descriptor.
int DescriptorOf(FileHandle handle) { return static_cast<int>(handle); }
FileHandle HandleOf(int descriptor) { return static_cast<FileHandle>(descriptor); }

// Closes the descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Returns close's result, so that a late write error on close is seen.
  int Close() {
    const int result = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

bool ReadFully(int fd, std::int64_t offset, std::uint8_t* buffer, std::size_t length,
               std::size_t& got) {
  got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd, buffer + got, length - got,
                              static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// The directory part of `path` ("." for a bare name) and the name part.
void SplitPath(const char* path, std::string_view& directory, std::string_view& name) {
  const std::string_view whole(path);
  const std::size_t slash = whole.rfind('/');
  if (slash == std::string_view::npos) {
    directory = ".";
    name = whole;
  } else {
    directory = std::string_view(whole.data(), slash == 0 ? 1 : slash);
    name = std::string_view(whole.data() + slash + 1, whole.size() - slash - 1);
  }
}

// Joins the parts into `out`; false when they do not fit.
bool Compose(char (&out)[kMaxPathBytes], std::initializer_list<std::string_view> parts) {
  std::size_t used = 0;
  for (const std::string_view part : parts) {
    if (used + part.size() >= kMaxPathBytes) return false;
    std::memcpy(out + used, part.data(), part.size());
    used += part.size();
  }
  out[used] = '\0';
  return true;
}

// A file size limit below the copy's size must fail the write (EFBIG), not end
// the program from inside the save with its temporary left behind.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    restore_ = ::sigaction(SIGXFSZ, &ignore, &previous_) == 0;
  }
  ~FileSizeSignalIgnored() {
    if (restore_) ::sigaction(SIGXFSZ, &previous_, nullptr);
  }
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
  struct sigaction previous_ {};
  bool restore_ = false;
};

// The path still names the file the copy was made from.
bool StillNames(const char* path, int original) {
  struct stat named {};
  struct stat opened {};
  return ::stat(path, &named) == 0 && ::fstat(original, &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// A user who may not write the file must not replace it through a writable
// directory. A running executable may answer ETXTBSY, which still means writable.
bool MayWrite(const char* path, FileError& error) {
  if (::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0 || errno == ETXTBSY) return true;
  return Fail(error, "write", errno);
}

// Copies the original into the temporary, putting `bytes` at `offset` on the way.
bool CopyPatched(int from, int to, std::int64_t expected_length, std::int64_t offset,
                 const std::uint8_t* bytes, std::size_t length, FileError& error) {
  std::uint8_t chunk[kCopyChunk];
  std::int64_t copied = 0;
  for (;;) {
    std::size_t got = 0;
    if (!ReadFully(from, copied, chunk, sizeof chunk, got)) return Fail(error, "read", errno);
    if (got == 0) break;
    const std::int64_t chunk_end = copied + static_cast<std::int64_t>(got);
    const std::int64_t patch_end = offset + static_cast<std::int64_t>(length);
    for (std::int64_t at = std::max(copied, offset); at < std::min(chunk_end, patch_end); ++at) {
      chunk[at - copied] = bytes[at - offset];
    }
    if (!WriteWhole(to, chunk, got)) return Fail(error, "write", errno);
    copied = chunk_end;
  }
  // The original changed length while we copied it: do not replace it with a guess.
  if (copied != expected_length) return Fail(error, "copy", EIO);
  return true;
}

}  // namespace

bool OwnExecutablePath(FilePath& path, FileError& error) {
  path = FilePath{};
  FilePath target;
  const ssize_t n = ::readlink("/proc/self/exe", target.text, sizeof target.text - 1);
  if (n < 0) return Fail(error, "find the path of", errno);
  if (static_cast<std::size_t>(n) >= sizeof target.text - 1)
    return Fail(error, "find the path of", ENAMETOOLONG);
  const std::string_view name(target.text, static_cast<std::size_t>(n));
  // The file we were started from has been replaced or removed under us.
  if (name.size() >= kDeletedSuffix.size() &&
      std::equal(kDeletedSuffix.begin(), kDeletedSuffix.end(),
                 name.end() - kDeletedSuffix.size())) {
    return Fail(error, "find the path of", ENOENT);
  }
  path = target;
  return true;
}

bool RunningImagePath(FilePath& path) {
  constexpr std::string_view kRunningImage = "/proc/self/exe";
  static_assert(kRunningImage.size() < sizeof path.text);
  path = FilePath{};
  std::copy(kRunningImage.begin(), kRunningImage.end(), path.text);
  return true;
}

ReadOnlyFile::~ReadOnlyFile() { Close(); }

bool ReadOnlyFile::Open(const FilePath& path, FileError& error) {
  Close();
  const int fd = ::open(path.text, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(error, "open", errno);
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const int code = errno;
    ::close(fd);
    return Fail(error, "examine", code);
  }
  handle_ = HandleOf(fd);
  identity_ = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
               status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
  return true;
}

bool ReadOnlyFile::ReadAt(std::int64_t offset, std::uint8_t* buffer, std::size_t length,
                          FileError& error) {
  const int fd = DescriptorOf(handle_);
  if (fd < 0) return Fail(error, "read", EBADF);
  const std::int64_t size = identity_.size;
  if (offset < 0 || offset > size || static_cast<std::uint64_t>(size - offset) < length) {
    return Fail(error, "read", EIO);
  }
  std::size_t got = 0;
  if (!ReadFully(fd, offset, buffer, length, got)) return Fail(error, "read", errno);
  // The file is shorter than it was when opened.
  if (got != length) return Fail(error, "read", EIO);
  return true;
}

void ReadOnlyFile::Close() {
  if (DescriptorOf(handle_) >= 0) ::close(DescriptorOf(handle_));
  handle_ = FileHandle::kNone;
  identity_ = {};
}

bool FileReplacement::Open(const FilePath& path, FileError& error) {
  path_ = path;
  return ReadOnlyFile::Open(path, error);
}

bool FileReplacement::Replace(std::int64_t offset, const std::uint8_t* bytes, std::size_t length,
                              FileError& error) {
  unconfirmed_ = {};
  const int original = DescriptorOf(handle_);
  if (original < 0) return Fail(error, "open", EBADF);
  struct stat status {};
  if (::fstat(original, &status) != 0) return Fail(error, "examine", errno);
  if (offset < 0 || offset > status.st_size ||
      static_cast<std::uint64_t>(status.st_size - offset) < length) {
    return Fail(error, "find the record inside", EINVAL);
  }
  const char* path = path_.text;
  if (!MayWrite(path, error)) return false;

  std::string_view directory_name;
  std::string_view base_name;
  SplitPath(path, directory_name, base_name);
  char directory_path[kMaxPathBytes];
  char name[kMaxPathBytes];
  if (!Compose(directory_path, {directory_name}) || !Compose(name, {base_name})) {
    return Fail(error, "create a temporary file beside", ENAMETOOLONG);
  }
  // Opened before the replace, so that nothing after the rename can fail but its sync.
  Descriptor directory(::open(directory_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.Valid()) return Fail(error, "open the directory of", errno);
  SaveTurn turn;
  if (!turn.Take(directory.Get(), name, status.st_uid, error)) return false;

  const FileSizeSignalIgnored file_size_signal;
  TemporaryCopy copy;
  if (!copy.Create(directory.Get(), directory_path, name, error)) return false;
  // Owner first: a change of owner clears the set-id bits that the mode then restores.
  if (::fchown(copy.Get(), status.st_uid, status.st_gid) != 0 && errno != EPERM) {
    return Fail(error, "give a copy the owner of", errno);
  }
  if (::fchmod(copy.Get(), status.st_mode & 07777) != 0)
    return Fail(error, "give a copy the mode of", errno);
  if (!CopyPatched(original, copy.Get(), status.st_size, offset, bytes, length, error))
    return false;
  if (::fsync(copy.Get()) != 0) return Fail(error, "sync", errno);
  // Replaced under us since it was opened (an upgrade): the copy is of the old file.
  if (!StillNames(path, original)) return Fail(error, "replace", kNotTheFileRead);
  if (!copy.NameAndClose(error)) return false;
  if (::rename(copy.Name(), path) != 0) return Fail(error, "replace", errno);
  copy.Renamed();
  // The new file is in effect from here on: a failed sync only puts its survival of
  // a power loss in doubt.
  if (::fsync(directory.Get()) != 0) unconfirmed_ = {"sync the directory of", errno};
  return true;
}

bool ReplaceRange(const FilePath& path, std::int64_t offset, const std::uint8_t* bytes,
                  std::size_t length, FileError& error) {
  FileReplacement replacement;
  return replacement.Open(path, error) && replacement.Replace(offset, bytes, length, error);
}

namespace {

// The core's own codes, told as the system tells the errno value they stand for.
struct CoreCode {
  int code;
  int errno_value;
};
constexpr CoreCode kCoreCodes[] = {{kNoMemory, ENOMEM}, {kTooLarge, EFBIG}, {kBadRequest, EINVAL}};

}  // namespace

const char* DescribeError(int code) {
  if (code == kNotTheFileRead) return "it changed since it was read";
  if (code == kToolFailed) return "the system's tool for it failed";
  for (const CoreCode& core : kCoreCodes) {
    if (core.code == code) return std::strerror(core.errno_value);
  }
  return std::strerror(code);
}

// Installed, the file is root's alone: say so, rather than leave a puzzle.
const char* FileErrorHint(const FileError& error) {
  if (error.code == EACCES && error.operation != nullptr && std::strcmp(error.operation, "open") == 0) {
    return "The program file holds the password and is readable by root only.";
  }
  return nullptr;
}

}  // namespace platform
