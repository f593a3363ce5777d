// Saves of the program file take turns, and the first to find itself alone clears
// away what saves killed before their rename left behind.
#pragma once

#include <string_view>

#include "platform/own_file.h"

namespace platform {

// One save's turn, held until it is destroyed.
class SaveTurn {
 public:
  SaveTurn() = default;
  SaveTurn(const SaveTurn&) = delete;
  SaveTurn& operator=(const SaveTurn&) = delete;
  ~SaveTurn();

  // Waits for the turn in the directory (open) that holds the file `name`.
  bool Take(int directory, std::string_view name, FileError& error);

 private:
  int root_lock_ = -1;
};

}  // namespace platform
