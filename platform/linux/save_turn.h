// Saves of the program file take turns, and the first to find itself alone clears
// away what saves killed before their rename left behind.
#pragma once

#include "platform/own_file.h"

namespace platform {

// Root's save lock, held until it is destroyed: a tool that reads the record of the
// live program and puts a new program in its place takes its turn with the saves
// through it. Saves made by the same process while it is held do not wait for it.
class RootSaveLock {
 public:
  RootSaveLock() = default;
  RootSaveLock(const RootSaveLock&) = delete;
  RootSaveLock& operator=(const RootSaveLock&) = delete;
  ~RootSaveLock();

  // Waits for the lock. True when it is held, or when there is none to take (not
  // root, or no writable /run: no root saves to wait for).
  bool Take(FileError& error);

 private:
  int lock_ = -1;
};

// One save's turn, held until it is destroyed.
class SaveTurn {
 public:
  SaveTurn() = default;
  SaveTurn(const SaveTurn&) = delete;
  SaveTurn& operator=(const SaveTurn&) = delete;
  ~SaveTurn();

  // Waits for the turn in the directory (open) that holds the file `name`, whose
  // owner is `owner`: the owner of the copies its saves make.
  bool Take(int directory, const char* name, unsigned owner, FileError& error);

 private:
  int root_lock_ = -1;
};

}  // namespace platform
