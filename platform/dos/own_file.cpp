// The program's own file on DOS: named by the path DOS puts behind the
// environment, read through DOS handles, and rewritten in place.
#include "platform/own_file.h"

#include "platform/dos/real_mode.h"

namespace platform {

namespace {

constexpr std::uint16_t kEnvironmentSegment = 0x2C;  // in the program segment prefix

constexpr int kShortWrite = 39;   // a write that stopped early: the disk is full
constexpr int kFileChanged = 256;  // not DOS's: the record's marker is no longer where it was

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
    {39, "disk full"},          {kFileChanged, "the file has changed since the program started"},
};

constexpr int kMarkerBytes = 4;

// Where the image of a file offset lies: DOS loaded the file behind its 32-byte
// MZ header to offset 100h of the program's segment (the linker script says so).
constexpr std::int64_t kHeaderBytes = 32;
constexpr std::int64_t kImageStart = 0x100;

bool Fail(FileError& error, const char* operation, int code) {
  error.operation = operation;
  error.code = code;
  return false;
}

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
    if (offset > 0x8000) return Fail(error, "find the path of", 2);
  }
  offset = static_cast<std::uint16_t>(offset + 1 + 2);
  std::size_t length = 0;
  for (;; ++length, ++offset) {
    const std::uint8_t c = dos::ReadFarByte(environment, offset);
    if (c == 0) break;
    if (length + 1 >= sizeof path.text) return Fail(error, "find the path of", 3);
    path.text[length] = static_cast<char>(c);
  }
  path.text[length] = '\0';
  if (length == 0) return Fail(error, "find the path of", 2);
  return true;
}

ReadOnlyFile::~ReadOnlyFile() { Close(); }

bool ReadOnlyFile::Open(const FilePath& path, FileError& error) {
  Close();
  int handle = -1;
  if (!OpenHandle(path, 0x00, handle, error)) return false;
  std::int64_t end = 0;
  std::int64_t start = 0;
  if (!Seek(handle, 0, 2, end, error) || !Seek(handle, 0, 0, start, error)) {
    CloseHandle(handle);
    return false;
  }
  descriptor_ = handle;
  length_ = end;
  return true;
}

bool ReadOnlyFile::ReadAt(std::int64_t offset, std::uint8_t* buffer, std::size_t length, FileError& error) {
  std::int64_t position = 0;
  if (!Seek(descriptor_, offset, 0, position, error)) return false;
  dos::Registers r;
  r.ax = 0x3F00;
  r.bx = static_cast<std::uint16_t>(descriptor_);
  r.cx = static_cast<std::uint16_t>(length);
  r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(buffer));
  dos::Interrupt<0x21>(r);
  if (r.carry) return Fail(error, "read", r.ax);
  if (r.ax != length) return Fail(error, "read", 30);
  return true;
}

void ReadOnlyFile::Close() {
  if (descriptor_ >= 0) CloseHandle(descriptor_);
  descriptor_ = -1;
  length_ = 0;
}

namespace {

// The bytes before `offset` in the open file are those the program was loaded
// with: the record's marker stands where the search found it at start. The
// program's own image is its file as it was, so the marker is compared with it.
bool MarkerStillThere(int handle, std::int64_t offset, FileError& error) {
  const std::int64_t image_address = offset - kMarkerBytes - kHeaderBytes + kImageStart;
  if (offset < kHeaderBytes + kMarkerBytes || image_address + kMarkerBytes > 0xFFFF) {
    return Fail(error, "find the record again in", kFileChanged);
  }
  std::int64_t position = 0;
  if (!Seek(handle, offset - kMarkerBytes, 0, position, error)) return false;
  std::uint8_t found[kMarkerBytes] = {};
  dos::Registers r;
  r.ax = 0x3F00;
  r.bx = static_cast<std::uint16_t>(handle);
  r.cx = kMarkerBytes;
  r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(found));
  dos::Interrupt<0x21>(r);
  if (r.carry) return Fail(error, "read", r.ax);
  const auto* loaded = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(image_address));
  for (int i = 0; i < kMarkerBytes; ++i) {
    if (r.ax != kMarkerBytes || found[i] != loaded[i]) return Fail(error, "find the record again in", kFileChanged);
  }
  return true;
}

}  // namespace

// One write at the record's place, through the handle that found the marker
// still in front of it: the file keeps its length and everything around the
// record.
bool ReplaceRange(const FilePath& path, std::int64_t offset, const std::uint8_t* bytes, std::size_t length,
                  FileError& error) {
  int handle = -1;
  if (!OpenHandle(path, 0x02, handle, error)) return false;
  std::int64_t position = 0;
  bool written = MarkerStillThere(handle, offset, error) && Seek(handle, offset, 0, position, error);
  if (written) {
    dos::Registers r;
    r.ax = 0x4000;
    r.bx = static_cast<std::uint16_t>(handle);
    r.cx = static_cast<std::uint16_t>(length);
    r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(bytes));
    dos::Interrupt<0x21>(r);
    if (r.carry) {
      written = Fail(error, "write", r.ax);
    } else if (r.ax != length) {
      written = Fail(error, "write", kShortWrite);
    }
  }
  dos::Registers close;
  close.ax = 0x3E00;
  close.bx = static_cast<std::uint16_t>(handle);
  dos::Interrupt<0x21>(close);
  if (written && close.carry) return Fail(error, "close", close.ax);
  return written;
}

const char* DescribeError(int code) {
  for (const DosError& known : kDosErrors) {
    if (known.code == code) return known.text;
  }
  return "error";
}

}  // namespace platform
