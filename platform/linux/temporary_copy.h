// The new file of a save, made beside the program file. Where the file system has
// unnamed files (O_TMPFILE) it has no name until it is whole, so that a save killed
// while copying leaves nothing behind; elsewhere it is named from the start, and
// the next save of root clears away what a killed one left.
#pragma once

#include "platform/own_file.h"

namespace platform {

class TemporaryCopy {
 public:
  TemporaryCopy() = default;
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;
  // Closes the copy and removes its name, unless Renamed() said it is the program's.
  ~TemporaryCopy();

  // Makes the copy in the directory (open) whose path is `directory_path`, for the
  // program file called `name` there.
  bool Create(int directory, const char* directory_path, const char* name, FileError& error);
  int Get() const { return fd_; }
  // Gives the whole copy its name (an unnamed one gets it only now) and closes it.
  bool NameAndClose(FileError& error);
  const char* Name() const { return name_; }
  void Renamed() { named_ = false; }

 private:
  int fd_ = -1;
  bool named_ = false;
  char name_[kMaxPathBytes] = {};
};

// The name a save gives its copy of `name`: ".<name>." and six random letters or
// digits.
bool IsTemporaryName(const char* found, const char* name);

}  // namespace platform
