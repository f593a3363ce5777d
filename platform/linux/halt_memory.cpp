// Halts are files under /run/tgwguard, which is gone when the machine restarts.
// A console is named by its device number. A pseudo-terminal's number is handed
// to the next session that opens one, so its name adds the session: its leader's
// process id and start time, which no later session has. Records of sessions
// that have ended are removed whenever a lock looks.
#include "platform/halt_memory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/linux/run_directory.h"

namespace platform {

namespace {

constexpr char kPrefix[] = "halt-";
// The kernel's pseudo-terminal devices (UNIX98 slaves).
constexpr unsigned kFirstPtyMajor = 136;
constexpr unsigned kLastPtyMajor = 143;

struct RecordName {
  char text[96] = {};
};

// Field 22 of /proc/<pid>/stat: when the process started, in clock ticks since boot.
bool StartTime(long pid, unsigned long long& start) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char stat[1024];
  const ssize_t got = ::read(fd, stat, sizeof stat - 1);
  ::close(fd);
  if (got <= 0) return false;
  stat[got] = '\0';
  // The command name may hold anything, brackets too; the fields after it do not.
  const char* after_name = std::strrchr(stat, ')');
  if (after_name == nullptr) return false;
  // After the name come field 3 (the state) to field 22; skip fields 3 to 21.
  const char* field = after_name + 1;
  for (int skipped = 0; skipped < 19; ++skipped) {
    field = std::strchr(field + 1, ' ');
    if (field == nullptr) return false;
  }
  return std::sscanf(field, " %llu", &start) == 1;
}

// The record's name for the terminal on standard input; false when it is none.
bool NameOfTerminal(RecordName& name) {
  struct stat terminal {};
  if (::fstat(STDIN_FILENO, &terminal) != 0 || !S_ISCHR(terminal.st_mode)) return false;
  const unsigned device_major = major(terminal.st_rdev);
  const unsigned device_minor = minor(terminal.st_rdev);
  if (device_major < kFirstPtyMajor || device_major > kLastPtyMajor) {
    std::snprintf(name.text, sizeof name.text, "%s%u-%u", kPrefix, device_major, device_minor);
    return true;
  }
  const long session = static_cast<long>(::getsid(0));
  unsigned long long start = 0;
  if (session <= 0 || !StartTime(session, start)) return false;
  std::snprintf(name.text, sizeof name.text, "%s%u-%u-%ld-%llu", kPrefix, device_major, device_minor,
                session, start);
  return true;
}

// A pseudo-terminal's record whose session has ended.
bool OfAnEndedSession(const char* name) {
  unsigned device_major = 0, device_minor = 0;
  long session = 0;
  unsigned long long start = 0;
  char rest = 0;
  if (std::sscanf(name, "halt-%u-%u-%ld-%llu%c", &device_major, &device_minor, &session, &start, &rest) != 4) {
    return false;
  }
  unsigned long long now = 0;
  return !StartTime(session, now) || now != start;
}

void RemoveRecordsOfEndedSessions(int directory) {
  const int listing = ::dup(directory);
  DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (entries == nullptr) {
    if (listing >= 0) ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    if (OfAnEndedSession(entry->d_name)) ::unlinkat(directory, entry->d_name, 0);
  }
  ::closedir(entries);
}

class RunDirectoryHalts final : public HaltMemory {
 public:
  bool Halted() override {
    RecordName name;
    FileError error;
    const int directory = OpenRunDirectory(error);
    if (directory < 0) return false;
    RemoveRecordsOfEndedSessions(directory);
    struct stat record {};
    const bool halted = NameOfTerminal(name) &&
                        ::fstatat(directory, name.text, &record, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISREG(record.st_mode);
    ::close(directory);
    return halted;
  }

  void RecordHalt() override {
    RecordName name;
    FileError error;
    if (!NameOfTerminal(name)) return;
    const int directory = OpenRunDirectory(error);
    if (directory < 0) return;
    const int record =
        ::openat(directory, name.text, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (record >= 0) ::close(record);
    ::close(directory);
  }
};

}  // namespace

HaltMemory& TerminalHaltMemory() {
  static RunDirectoryHalts memory;
  return memory;
}

}  // namespace platform
