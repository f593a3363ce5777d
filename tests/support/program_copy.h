// A copy of the built program in a directory of its own, for tests that run it or
// let it rewrite the record in its own file: its bytes and file state, strays a
// save left beside it, and the password it holds.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/own_file.h"
#include "store/verifier.h"
#include "tests/support/program_file.h"

namespace testing_support {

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

struct CopyOptions {
  // Bytes of fixed pseudo-random data after the program make its file longer, so
  // that a save copies more (an executable runs the same with them).
  std::size_t padding = 0;
  // The file's content instead of the built program's (another copy's state).
  std::string_view bytes;
  mode_t mode = 0755;  // the file's
  // The program built with the portable hash, the DOS program's scheme, in place of
  // the system's 128 MiB one: for tests whose subject is not the hash.
  bool portable_hash = false;

  static CopyOptions Padded(std::size_t padding) { return {padding, {}, 0755}; }
  static CopyOptions Holding(std::string_view bytes) { return {0, bytes, 0755}; }
  static CopyOptions WithMode(mode_t mode) { return {0, {}, mode}; }
  CopyOptions WithPortableHash() const {
    CopyOptions options = *this;
    options.portable_hash = true;
    return options;
  }
};

class ProgramCopy {
 public:
  // The built program with the factory record, whatever the built one holds. The
  // directory (mode 0755) lets an unprivileged user reach the file.
  ProgramCopy() : ProgramCopy(CopyOptions{}) {}
  explicit ProgramCopy(const CopyOptions& options);
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;

  const std::string& Path() const { return path_; }
  const std::string& Directory() const { return directory_.Path(); }
  // The path as the store takes it.
  platform::FilePath File() const { return PathOf(path_); }

  std::string Bytes() const { return ReadWholeFile(path_); }
  FileState State() const { return ReadFileState(path_); }
  // 0-based offset of the record (just past the first marker); npos without one.
  std::size_t RecordOffset() const;
  std::string Record() const;
  // The names the directory holds, sorted; and those other than the program's.
  std::vector<std::string> Entries() const { return directory_.Entries(); }
  std::vector<std::string> Strays() const;

  // Stores the password's verifier as the flows do: a load for the record's place,
  // then the save. False when a step failed.
  bool SetPassword(std::string_view password) const;
  // The verifier the record holds now (empty when no password is set); a failed
  // load fails the test.
  store::Verifier Stored() const;

 private:
  TemporaryDirectory directory_{"tgwguard-copy-", 0755};
  std::string path_;
};

}  // namespace testing_support
