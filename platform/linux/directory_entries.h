// Clearing away what ended processes left in a directory: the halt records of ended
// keepers under /run, the copies of killed saves beside the program.
#pragma once

#include <dirent.h>
#include <unistd.h>

namespace platform {

// Removes each entry of the open directory that `left_behind(name)` picks. The
// listing reads through a copy of the descriptor, which it closes, so the caller's
// stays open with the locks it holds.
template <typename LeftBehind>
void RemoveLeftBehind(int directory, LeftBehind left_behind) {
  const int listing = ::dup(directory);
  DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (entries == nullptr) {
    if (listing >= 0) ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    if (left_behind(static_cast<const char*>(entry->d_name))) ::unlinkat(directory, entry->d_name, 0);
  }
  ::closedir(entries);
}

}  // namespace platform
