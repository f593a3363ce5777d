#include "platform/linux/save_turn.h"

#include <dirent.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/run_directory.h"

namespace platform {

namespace {

// Set while a RootSaveLock of this process holds the lock: a second description of
// the same file would wait for this one forever.
bool root_lock_held_here = false;

// -1 with `error` clear when there is no lock to take.
int WaitForRootLock(FileError& error) {
  const int lock = OpenSaveLock(error);
  // A system without a writable /run (a bare chroot) has no other saves to wait for.
  if (lock < 0) {
    if (error.code == ENOENT || error.code == EROFS) error = {};
    return -1;
  }
  while (::flock(lock, LOCK_EX) != 0) {
    if (errno != EINTR) {
      error = {"wait for the other saves of", errno};
      ::close(lock);
      return -1;
    }
  }
  return lock;
}

// Removes the temporaries ".<name>.XXXXXX" that saves killed before their rename
// left in the directory.
void RemoveStaleTemporaries(int directory, std::string_view name) {
  const int listing = ::dup(directory);
  DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (entries == nullptr) {
    if (listing >= 0) ::close(listing);
    return;
  }
  constexpr std::size_t kRandomPart = 6;  // the XXXXXX of mkostemp
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view found(entry->d_name);
    if (found.size() == name.size() + 2 + kRandomPart && found[0] == '.' &&
        found.substr(1, name.size()) == name && found[name.size() + 1] == '.') {
      ::unlinkat(directory, entry->d_name, 0);
    }
  }
  ::closedir(entries);
}

}  // namespace

RootSaveLock::~RootSaveLock() {
  if (lock_ >= 0) {
    ::close(lock_);
    root_lock_held_here = false;
  }
}

bool RootSaveLock::Take(FileError& error) {
  error = {};
  if (::geteuid() != 0 || root_lock_held_here) return true;
  lock_ = WaitForRootLock(error);
  root_lock_held_here = lock_ >= 0;
  return error.operation == nullptr;
}

SaveTurn::~SaveTurn() {
  if (root_lock_ >= 0) ::close(root_lock_);
}

// Every save holds a shared lock on the directory while its temporary exists, so
// one that gets the lock alone knows the temporaries it finds belong to dead saves.
// Anyone who may read the directory can lock it, so root does not wait for it:
// root's saves wait only for each other, through a lock that only root can take.
bool SaveTurn::Take(int directory, std::string_view name, FileError& error) {
  const bool root = ::geteuid() == 0;
  if (root && !root_lock_held_here) {
    root_lock_ = WaitForRootLock(error);
    if (root_lock_ < 0 && error.operation != nullptr) return false;
  }
  if (::flock(directory, LOCK_EX | LOCK_NB) == 0) RemoveStaleTemporaries(directory, name);
  if (root) {
    ::flock(directory, LOCK_SH | LOCK_NB);
  } else {
    ::flock(directory, LOCK_SH);
  }
  return true;
}

}  // namespace platform
