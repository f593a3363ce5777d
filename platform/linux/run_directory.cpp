/*
 * Opens root's run directory and, inside it, the lock file; each call returns a descriptor the
 * caller must close, or -1 with `error` filled by Failed. The lock is opened relative to the
 * checked directory descriptor, not by a second path lookup.
 */
#include "platform/linux/run_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

constexpr const char* kRunDirectory = "/run/tgwguard";
constexpr const char* kSaveLock = "save.lock";

int Failed(FileError& error, const char* operation, int code) {
  error = {operation, code};
  return -1;
}

}  // namespace

int OpenRunDirectory(FileError& error) {
  constexpr const char* kOperation = "use the directory /run/tgwguard for";
  if (::geteuid() != 0) return Failed(error, kOperation, EPERM);
  // An existing directory is normal; its owner and mode are checked below, on the open descriptor.
  if (::mkdir(kRunDirectory, 0700) != 0 && errno != EEXIST) return Failed(error, kOperation, errno);
  const int directory = ::open(kRunDirectory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory < 0) return Failed(error, kOperation, errno);
  struct stat status {};
  // Only root may have made it; a mode that lets others in is taken back.
  if (::fstat(directory, &status) != 0 || status.st_uid != 0 ||
      ((status.st_mode & 077) != 0 && ::fchmod(directory, 0700) != 0)) {
    ::close(directory);
    // Reported as EPERM whichever of the three checks failed.
    return Failed(error, kOperation, EPERM);
  }
  return directory;
}

int OpenSaveLock(FileError& error) {
  const int directory = OpenRunDirectory(error);
  if (directory < 0) return -1;
  const int lock = ::openat(directory, kSaveLock, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Kept because closing the directory may change errno.
  const int code = errno;
  ::close(directory);
  if (lock < 0) return Failed(error, "open the lock of the saves of", code);
  return lock;
}

}  // namespace platform
