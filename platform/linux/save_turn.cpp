#include "platform/linux/save_turn.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/linux/directory_entries.h"
#include "platform/linux/run_directory.h"
#include "platform/linux/temporary_copy.h"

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

// True when some process holds the file (device, inode) open: a save that has not
// taken its turn the way this one did, or anything else that uses the file.
bool OpenAnywhere(dev_t device, ino_t inode) {
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return true;  // cannot tell: keep it
  bool open = false;
  while (const dirent* process = ::readdir(processes)) {
    if (process->d_name[0] < '1' || process->d_name[0] > '9') continue;
    char fd_path[sizeof "/proc//fd" + sizeof process->d_name];
    std::snprintf(fd_path, sizeof fd_path, "/proc/%s/fd", process->d_name);
    DIR* fds = ::opendir(fd_path);
    if (fds == nullptr) continue;  // ended meanwhile
    while (const dirent* fd = ::readdir(fds)) {
      struct stat target {};
      if (fd->d_name[0] != '.' && ::fstatat(::dirfd(fds), fd->d_name, &target, 0) == 0 &&
          target.st_dev == device && target.st_ino == inode) {
        open = true;
        break;
      }
    }
    ::closedir(fds);
    if (open) break;
  }
  ::closedir(processes);
  return open;
}

// Removes the copies that saves killed before their rename left in the directory:
// regular files with a save's name for `name`, of the program's owner, that no
// process holds open.
void RemoveStaleTemporaries(int directory, const char* name, unsigned owner) {
  RemoveLeftBehind(directory, [&](const char* entry) {
    struct stat found {};
    return IsTemporaryName(entry, name) &&
           ::fstatat(directory, entry, &found, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(found.st_mode) &&
           found.st_uid == owner && !OpenAnywhere(found.st_dev, found.st_ino);
  });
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
bool SaveTurn::Take(int directory, const char* name, unsigned owner, FileError& error) {
  const bool root = ::geteuid() == 0;
  if (root && !root_lock_held_here) {
    root_lock_ = WaitForRootLock(error);
    if (root_lock_ < 0 && error.operation != nullptr) return false;
  }
  if (::flock(directory, LOCK_EX | LOCK_NB) == 0) RemoveStaleTemporaries(directory, name, owner);
  if (root) {
    ::flock(directory, LOCK_SH | LOCK_NB);
  } else {
    ::flock(directory, LOCK_SH);
  }
  return true;
}

}  // namespace platform
