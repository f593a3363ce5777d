// The program's own file on DOS: named by the path DOS puts behind the
// environment, read through DOS handles, and rewritten in place.
#include "platform/own_file.h"

#include <string_view>

#include "platform/dos/real_mode.h"

namespace platform {

namespace {

constexpr char kFindPath[] = "find the path of";

constexpr std::uint16_t kEnvironmentSegment = 0x2C;  // in the program segment prefix

constexpr std::uint8_t kReadOnly = 0x00;   // access codes of INT 21h function 3Dh
constexpr std::uint8_t kReadWrite = 0x02;

constexpr int kInvalidHandle = 6;
constexpr int kInvalidAccess = 12;
constexpr int kReadFault = 30;
constexpr int kShortWrite = 39;   // a write that stopped early: the disk is full

// The record with its ending zero byte is all a save ever writes.
constexpr std::size_t kMostBytesReplaced = 30;

struct DosError {
  int code;
  const char* text;
};

// DOS's extended error codes as the program may meet them.
constexpr DosError kDosErrors[] = {
    {2, "file not found"},      {3, "path not found"},      {4, "too many open files"},
    {5, "access denied"},       {6, "invalid handle"},      {12, "invalid access"},
    {15, "invalid drive"},      {19, "disk write-protected"}, {21, "drive not ready"},
    {29, "write fault"},        {30, "read fault"},         {32, "sharing violation"},
    {39, "disk full"},
    // The core's own codes.
    {kNotTheFileRead, "it changed since it was read"}, {kNoMemory, "not enough memory"},
    {kTooLarge, "file too large"},                      {kBadRequest, "invalid request"},
};

bool Fail(FileError& error, const char* operation, int code) {
  error.operation = operation;
  error.code = code;
  return false;
}

// A file's handle here is DOS's file handle.
int DosHandleOf(FileHandle handle) { return static_cast<int>(handle); }

bool Seek(int handle, std::int64_t offset, std::uint16_t from, std::int64_t& position, FileError& error) {
  dos::Registers r;
  r.ax = static_cast<std::uint16_t>(0x4200 | from);
  r.bx = static_cast<std::uint16_t>(handle);
  r.cx = static_cast<std::uint16_t>(static_cast<std::uint64_t>(offset) >> 16);
  r.dx = static_cast<std::uint16_t>(offset);
  dos::Interrupt<0x21>(r);
  if (r.carry) return Fail(error, "seek in", r.ax);
  position = (static_cast<std::int64_t>(r.dx) << 16) | r.ax;
  return true;
}

bool OpenHandle(const FilePath& path, std::uint8_t access, int& handle, FileError& error) {
  dos::Registers r;
  r.ax = static_cast<std::uint16_t>(0x3D00 | access);
  r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(path.text));
  dos::Interrupt<0x21>(r);
  if (r.carry) return Fail(error, "open", r.ax);
  handle = r.ax;
  return true;
}

void CloseHandle(int handle) {
  dos::Registers r;
  r.ax = 0x3E00;
  r.bx = static_cast<std::uint16_t>(handle);
  dos::Interrupt<0x21>(r);
}

// What DOS keeps of a file to tell its versions apart: its length and the date
// and time of its last write (to two seconds). A replace in place that keeps both
// goes unseen; the marker read again before a save still guards the record.
bool Examine(int handle, FileIdentity& identity, FileError& error) {
  std::int64_t end = 0;
  std::int64_t start = 0;
  if (!Seek(handle, 0, 2, end, error) || !Seek(handle, 0, 0, start, error)) return false;
  dos::Registers r;
  r.ax = 0x5700;
  r.bx = static_cast<std::uint16_t>(handle);
  dos::Interrupt<0x21>(r);
  if (r.carry) return Fail(error, "examine", r.ax);
  identity = {};
  identity.size = end;
  identity.modified_seconds = (static_cast<std::int64_t>(r.dx) << 16) | r.cx;
  return true;
}

// The handle becomes the file's, or is closed when the file cannot be examined.
bool Adopt(int handle, FileHandle& adopted, FileIdentity& identity, FileError& error) {
  if (!Examine(handle, identity, error)) {
    CloseHandle(handle);
    identity = {};
    return false;
  }
  adopted = static_cast<FileHandle>(handle);
  return true;
}

}  // namespace

// DOS 3 and later put the program's full path behind the environment's
// strings: they end in an empty string, then comes a word (the count of further
// strings, 1), then the path.
bool OwnExecutablePath(FilePath& path, FileError& error) {
  const std::uint16_t environment = dos::ReadFarWord(dos::ProgramSegment(), kEnvironmentSegment);
  std::uint16_t offset = 0;
  while (dos::ReadFarByte(environment, offset) != 0) {
    while (dos::ReadFarByte(environment, offset) != 0) ++offset;
    ++offset;
    if (offset > 0x8000) return Fail(error, kFindPath, 2);
  }
  offset = static_cast<std::uint16_t>(offset + 1 + 2);
  std::size_t length = 0;
  for (;; ++length, ++offset) {
    const std::uint8_t c = dos::ReadFarByte(environment, offset);
    if (c == 0) break;
    if (length + 1 >= sizeof path.text) return Fail(error, kFindPath, 3);
    path.text[length] = static_cast<char>(c);
  }
  path.text[length] = '\0';
  if (length == 0) return Fail(error, kFindPath, 2);
  return true;
}

// DOS reads a file by its name only.
bool RunningImagePath(FilePath&) { return false; }

ReadOnlyFile::~ReadOnlyFile() { Close(); }

bool ReadOnlyFile::Open(const FilePath& path, FileError& error) {
  Close();
  int handle = -1;
  return OpenHandle(path, kReadOnly, handle, error) && Adopt(handle, handle_, identity_, error);
}

bool ReadOnlyFile::ReadAt(std::int64_t offset, std::uint8_t* buffer, std::size_t length, FileError& error) {
  const int handle = DosHandleOf(handle_);
  if (handle < 0) return Fail(error, "read", kInvalidHandle);
  if (offset < 0 || offset > identity_.size || static_cast<std::uint64_t>(identity_.size - offset) < length) {
    return Fail(error, "read", kReadFault);
  }
  std::int64_t position = 0;
  if (!Seek(handle, offset, 0, position, error)) return false;
  dos::Registers r;
  r.ax = 0x3F00;
  r.bx = static_cast<std::uint16_t>(handle);
  r.cx = static_cast<std::uint16_t>(length);
  r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(buffer));
  dos::Interrupt<0x21>(r);
  if (r.carry) return Fail(error, "read", r.ax);
  if (r.ax != length) return Fail(error, "read", kReadFault);
  return true;
}

void ReadOnlyFile::Close() {
  if (DosHandleOf(handle_) >= 0) CloseHandle(DosHandleOf(handle_));
  handle_ = FileHandle::kNone;
  identity_ = {};
}

// Opened for reading and writing from the start, so that the marker the store
// reads again before the write is read through the very handle that writes.
bool FileReplacement::Open(const FilePath& path, FileError& error) {
  path_ = path;
  Close();
  int handle = -1;
  return OpenHandle(path, kReadWrite, handle, error) && Adopt(handle, handle_, identity_, error);
}

// One write in place: the file keeps its length and everything around the record.
bool FileReplacement::Replace(std::int64_t offset, const std::uint8_t* bytes, std::size_t length,
                              FileError& error) {
  const int handle = DosHandleOf(handle_);
  if (handle < 0) return Fail(error, "open", kInvalidHandle);
  const std::int64_t size = identity_.size;
  if (length > kMostBytesReplaced || offset < 0 || offset > size ||
      static_cast<std::uint64_t>(size - offset) < length) {
    return Fail(error, "find the record inside", kInvalidAccess);
  }
  std::int64_t position = 0;
  if (!Seek(handle, offset, 0, position, error)) return false;
  dos::Registers r;
  r.ax = 0x4000;
  r.bx = static_cast<std::uint16_t>(handle);
  r.cx = static_cast<std::uint16_t>(length);
  r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(bytes));
  dos::Interrupt<0x21>(r);
  if (r.carry) return Fail(error, "write", r.ax);
  if (r.ax != length) return Fail(error, "write", kShortWrite);
  // Closing is what makes DOS write its buffers and the directory entry out.
  handle_ = FileHandle::kNone;
  dos::Registers close;
  close.ax = 0x3E00;
  close.bx = static_cast<std::uint16_t>(handle);
  dos::Interrupt<0x21>(close);
  if (close.carry) return Fail(error, "close", close.ax);
  return true;
}

bool ReplaceRange(const FilePath& path, std::int64_t offset, const std::uint8_t* bytes, std::size_t length,
                  FileError& error) {
  FileReplacement replacement;
  return replacement.Open(path, error) && replacement.Replace(offset, bytes, length, error);
}

const char* DescribeError(int code) {
  for (const DosError& known : kDosErrors) {
    if (known.code == code) return known.text;
  }
  return "error";
}

// DOS keeps no owner of a file: no error needs more than its description, but
// for a program file that DOS named nowhere.
const char* FileErrorHint(const FileError& error) {
  const std::string_view operation = error.operation == nullptr ? "" : error.operation;
  return operation == kFindPath ? "DOS gave no path of the program after its environment." : nullptr;
}

}  // namespace platform
