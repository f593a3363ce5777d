// A copy of the built program in a directory of its own, the state of its file, and
// the judgement of that state after a save that was cut short or failed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/program_file.h"

namespace faults {

using testing_support::BuiltProgram;
using testing_support::kRecordLength;

// Everything about the program file a save could change.
struct FileState {
  bool exists = false;
  std::string bytes;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  ino_t inode = 0;
};

FileState ReadFileState(const std::string& path);
bool WriteWholeFile(const std::string& path, std::string_view bytes, mode_t mode);

class ProgramCopy {
 public:
  // `padding` bytes of fixed pseudo-random data after the program make its file longer,
  // so that a save copies more (an executable runs the same with them).
  explicit ProgramCopy(std::size_t padding = 0, std::string_view bytes = {});
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;

  const std::string& Path() const { return path_; }
  const std::string& Directory() const { return directory_.Path(); }
  FileState State() const { return ReadFileState(path_); }
  // Names in the directory other than the program's.
  std::vector<std::string> Strays() const;
  // 0-based offset of the record: just past the first marker.
  std::size_t RecordOffset() const;

 private:
  testing_support::TemporaryDirectory directory_{"tgw-faults.", 0755};
  std::string path_;
};

// The verifier text the file's record holds (empty: none set).
std::string VerifierAt(std::string_view bytes, std::size_t record_offset);

enum class RecordHeld { kOld, kNew, kNeither };

// Judges the file after a save from `before` towards a record for `new_password`:
// whole, same length, mode and owner, every byte outside the record as it was, and a
// record that is the old one or a new one for the password with the old bytes behind
// its zero byte. `why` says what is wrong when kNeither.
RecordHeld JudgeAfterSave(const FileState& before, const FileState& after, std::size_t record_offset,
                          std::string_view new_password, std::string& why);

}  // namespace faults
