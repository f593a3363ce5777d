// What tests that work on the program file share: a scratch directory, copies of the
// built program (TGW_BINARY), whole-file reads and writes, and finding the record.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/own_file.h"

namespace testing_support {

// The record behind the marker: its length, and what a freshly built program holds.
inline constexpr std::size_t kRecordLength = 30;
inline constexpr std::string_view kFactoryRecord = "123456789012345678901234567890";

// A fresh directory under the temporary one, removed with all it holds. Path() is
// empty when it could not be made; each caller decides how loudly to fail.
class TemporaryDirectory {
 public:
  // `prefix` names the directory after its users; `mode` other than 0700 (the mode
  // it is made with) lets other users in.
  explicit TemporaryDirectory(std::string_view prefix, mode_t mode = 0700);
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // The names it holds, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::string path_;
};

// The built program's bytes as linked (TGW_BINARY), with the factory record,
// whatever a start of build/tgwguard has saved into that file since.
std::string BuiltProgram();
// Writes the built program to `path` (which must not exist yet), mode 0755.
void CopyBuiltProgram(const std::string& path);

// Writes a file that is to be run (mode `mode`) from a child process of its own,
// which writes, closes and ends. A descriptor open for writing in this process,
// close-on-exec or not, is copied into every child another thread forks and stays
// there until that child's exec; an exec of the file meanwhile fails with ETXTBSY.
// False when it could not be written.
bool WriteProgramFile(const std::string& path, std::string_view bytes, mode_t mode);

std::string ReadWholeFile(const std::string& path);
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
// Replaces the file's content; false when it could not be written.
bool WriteWholeFile(const std::string& path, std::string_view bytes);
bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes);

platform::FilePath PathOf(const std::string& path);

// 0-based offsets of every occurrence of the record marker.
std::vector<std::size_t> MarkerOffsets(std::string_view bytes);
std::vector<std::size_t> MarkerOffsets(std::span<const std::uint8_t> bytes);
// 0-based offset of the record: just past the first marker; npos without one.
std::size_t RecordOffset(std::string_view bytes);
// The bytes with the factory record in place of the one behind the first marker:
// a program as built, whatever was saved into its file since.
std::string WithFactoryRecord(std::string bytes);

}  // namespace testing_support
