/*
 * Builds a private view of /run and /dev out of a mount namespace, a small tmpfs, an overlay and
 * two bound datagram sockets. EnterPrivateMounts comes first, since the later mounts would
 * otherwise land in the machine's own tree. MountSmallRun follows, because the overlay's folders
 * and the journal socket's path lie in that /run. A setup step that fails ends its function and
 * leaves its name and errno's text in `why`.
 */
#include "tests/support/private_mounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace testing_support {

namespace {

bool Failed(std::string& why, const std::string& step) {
  why = step + ": " + std::strerror(errno);
  return false;
}

constexpr const char* kRun = "/run";
constexpr const char* kDev = "/dev";
constexpr const char* kLogSocket = "/dev/log";
constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

int BoundDatagramSocket(const char* path, std::string& why) {
  const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // The comma drops Failed's false and returns -1; false itself would convert to 0, a valid
  // descriptor.
  if (socket < 0) return Failed(why, "make a datagram socket"), -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte less than the field, so the zeroed address keeps its terminator.
  std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket);
    return Failed(why, std::string("bind a socket at ") + path), -1;
  }
  return socket;
}

}  // namespace

bool EnterPrivateMounts(std::string& why) {
  if (::geteuid() != 0) {
    why = "not root";
    return false;
  }
  if (::unshare(CLONE_NEWNS) != 0) return Failed(why, "unshare(CLONE_NEWNS)");
  // The new namespace starts with copies of the old mounts, sharing included: where / is shared,
  // later mounts would still spread to the machine without this.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Failed(why, "make / private");
  return true;
}

bool MountSmallRun(std::size_t kib, std::size_t inodes, std::string& why) {
  static bool mounted = false;
  // Detached lazily, so files still open in the old /run do not make the unmount fail as busy.
  if (mounted && ::umount2(kRun, MNT_DETACH) != 0) return Failed(why, "unmount the last small /run");
  const std::string options = "size=" + std::to_string(kib) + "k,nr_inodes=" + std::to_string(inodes) + ",mode=0755";
  if (::mount("tgw-small-run", kRun, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    return Failed(why, "mount a small tmpfs over /run");
  }
  mounted = true;
  return true;
}

int FillRun(bool inodes) {
  int files = 0;
  static const std::vector<char> chunk(4096, 'f');
  const int blocks = ::open("/run/fill-blocks", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (blocks >= 0) {
    ++files;
    while (::write(blocks, chunk.data(), chunk.size()) > 0) {
    }
    // What is left is less than a page: take it byte by byte.
    while (::write(blocks, chunk.data(), 1) > 0) {
    }
    ::close(blocks);
  }
  // These files stay empty, so they can still be made when no block is left. The count also
  // numbers them: after fill-blocks the first is fill-inode-1.
  while (inodes) {
    const std::string name = "/run/fill-inode-" + std::to_string(files);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) break;
    ::close(fd);
    ++files;
  }
  return files;
}

int CatchSystemLog(std::string& why) {
  // The overlay's own folders live in the namespace's /run: gone with it.
  const std::string top = std::string(kRun) + "/tgw-dev";
  if (::mkdir(top.c_str(), 0700) != 0) return Failed(why, "make the overlay's folder in /run"), -1;
  for (const char* folder : {"/changes", "/scratch", "/dev"}) {
    if (::mkdir((top + folder).c_str(), 0755) != 0) return Failed(why, "make the overlay's folders"), -1;
  }
  const std::string merged = top + "/dev";
  const std::string options = "lowerdir=/dev,upperdir=" + top + "/changes,workdir=" + top + "/scratch";
  if (::mount("tgw-dev", merged.c_str(), "overlay", 0, options.c_str()) != 0) {
    return Failed(why, "mount an overlay over /dev"), -1;
  }
  // An overlay shows its lower file system without what is mounted on it, so both are bound in
  // while the old /dev can still be reached by its path.
  for (const char* inner : {"/pts", "/shm"}) {
    const std::string from = std::string(kDev) + inner;
    if (::mount(from.c_str(), (merged + inner).c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
      return Failed(why, "mount " + from + " again"), -1;
    }
  }
  if (::mount(merged.c_str(), kDev, nullptr, MS_MOVE, nullptr) != 0) return Failed(why, "move the overlay to /dev"), -1;
  ::unlink(kLogSocket);
  return BoundDatagramSocket(kLogSocket, why);
}

int CatchJournal(std::string& why) {
  for (const char* folder : {"/run/systemd", "/run/systemd/journal"}) {
    // A folder that is already there will do, so a second call in the same /run succeeds.
    if (::mkdir(folder, 0755) != 0 && errno != EEXIST) return Failed(why, std::string("make ") + folder), -1;
  }
  ::unlink(kJournalSocket);
  return BoundDatagramSocket(kJournalSocket, why);
}

}  // namespace testing_support
