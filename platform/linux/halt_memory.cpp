// A console's halt and its wrong entries are files under /run/tgwguard, which is
// gone when the machine restarts: "halt-<console>", and "wrong-<console>", an empty
// file whose mode holds the count (one change of mode per count, so no kill leaves
// it torn). The count's record is made when the lock asks for it at its start;
// keeping a count in it then needs no room, so a /run that fills up later cannot
// keep an entry from being counted, and the fourth count is the halt even where
// the halt's own record cannot be made. A console is named by its device
// number. A pseudo-terminal's number is handed to the next session that opens one,
// so its name adds who keeps it: the until-unlocked loop that runs the lock again
// and again, when the lock is its descendant, else the lock's session; by process
// id and start time, which no later process has. Records of keepers that have
// ended are removed whenever a lock looks.
#include "platform/halt_memory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/directory_entries.h"
#include "platform/linux/run_directory.h"

namespace platform {

namespace {

constexpr const char* kHaltPrefix = "halt-";
constexpr const char* kWrongPrefix = "wrong-";
// Set by the until-unlocked loop to its own process id.
constexpr const char* kLoopVariable = "TGWGUARD_LOOP";
// The kernel's pseudo-terminal devices (UNIX98 slaves).
constexpr unsigned kFirstPtyMajor = 136;
constexpr unsigned kLastPtyMajor = 143;
constexpr int kParentField = 4;
constexpr int kStartTimeField = 22;
// Deeper than any chain from a loop to its lock.
constexpr int kMaxAncestors = 16;
// As many as the count's bits hold: far more than the lock's four.
constexpr int kMaxCount = 63;

struct RecordName {
  char text[96] = {};
};

// A numeric field of /proc/<pid>/stat (3 = the state, 4 = the parent, 22 = the
// start time in clock ticks since boot).
bool StatField(long pid, int number, unsigned long long& value) {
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
  // After the name comes field 3; skip to the one asked for.
  const char* field = after_name + 1;
  for (int skipped = 3; skipped < number; ++skipped) {
    field = std::strchr(field + 1, ' ');
    if (field == nullptr) return false;
  }
  return std::sscanf(field, " %llu", &value) == 1;
}

// The loop named by the environment, when it is an ancestor of this process.
long KeepingLoop() {
  const char* named = std::getenv(kLoopVariable);
  if (named == nullptr) return 0;
  char* end = nullptr;
  const long loop = std::strtol(named, &end, 10);
  if (end == named || *end != '\0' || loop <= 1) return 0;
  unsigned long long parent = static_cast<unsigned long long>(::getppid());
  for (int step = 0; step < kMaxAncestors && parent > 1; ++step) {
    if (parent == static_cast<unsigned long long>(loop)) return loop;
    if (!StatField(static_cast<long>(parent), kParentField, parent)) return 0;
  }
  return 0;
}

// The console's part of its records' names, for the terminal on standard input;
// false when it is none.
bool NameOfTerminal(RecordName& name) {
  struct stat terminal {};
  if (::fstat(STDIN_FILENO, &terminal) != 0 || !S_ISCHR(terminal.st_mode)) return false;
  const unsigned device_major = major(terminal.st_rdev);
  const unsigned device_minor = minor(terminal.st_rdev);
  if (device_major < kFirstPtyMajor || device_major > kLastPtyMajor) {
    std::snprintf(name.text, sizeof name.text, "%u-%u", device_major, device_minor);
    return true;
  }
  long keeper = KeepingLoop();
  if (keeper == 0) keeper = static_cast<long>(::getsid(0));
  unsigned long long start = 0;
  if (keeper <= 0 || !StatField(keeper, kStartTimeField, start)) return false;
  std::snprintf(name.text, sizeof name.text, "%u-%u-%ld-%llu", device_major, device_minor, keeper, start);
  return true;
}

// A pseudo-terminal's record whose keeper has ended.
bool OfAnEndedKeeper(const char* name) {
  const char* console = nullptr;
  static constexpr const char* kPrefixes[] = {kHaltPrefix, kWrongPrefix};
  for (const char* prefix : kPrefixes) {
    if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) console = name + std::strlen(prefix);
  }
  if (console == nullptr) return false;
  unsigned device_major = 0, device_minor = 0;
  long keeper = 0;
  unsigned long long start = 0;
  char rest = 0;
  if (std::sscanf(console, "%u-%u-%ld-%llu%c", &device_major, &device_minor, &keeper, &start, &rest) != 4) {
    return false;
  }
  unsigned long long now = 0;
  return !StatField(keeper, kStartTimeField, now) || now != start;
}

// The run directory with ended keepers' records gone, and the name of this
// console's record of the kind; -1 when either is not to be had.
int OpenRecords(const char* prefix, RecordName& record) {
  RecordName console;
  if (!NameOfTerminal(console)) return -1;
  FileError error;
  const int directory = OpenRunDirectory(error);
  if (directory < 0) return -1;
  RemoveLeftBehind(directory, OfAnEndedKeeper);
  std::snprintf(record.text, sizeof record.text, "%s%s", prefix, console.text);
  return directory;
}

// The record's length, or -1 when it is not a plain file of its own.
long long RecordLength(int directory, const char* name) {
  struct stat record {};
  if (::fstatat(directory, name, &record, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(record.st_mode)) return -1;
  return static_cast<long long>(record.st_size);
}

// The count is kept in the count record's permission bits for group and others:
// in root's own directory (0700) they give no one anything, and changing them needs
// no room, so a record made when the lock starts keeps every count however full
// /run is by then. An older program's record held its count as its length.
constexpr mode_t kOwnerOnly = 0600;
constexpr mode_t kCountBits = 077;

int CountIn(int record) {
  struct stat status {};
  if (::fstat(record, &status) != 0) return 0;
  const int in_mode = static_cast<int>(status.st_mode & kCountBits);
  const int by_length = status.st_size > kMaxCount ? kMaxCount : static_cast<int>(status.st_size);
  return in_mode > by_length ? in_mode : by_length;
}

// The mode first, then an older length cut away: a kill between the two leaves the
// higher count.
void KeepCount(int record, int count) {
  if (::fchmod(record, kOwnerOnly | static_cast<mode_t>(count)) != 0) return;
  struct stat status {};
  if (::fstat(record, &status) == 0 && status.st_size > 0 && ::ftruncate(record, 0) != 0) {
    // Left longer: the console keeps the higher count, the safe side.
  }
}

// This console's count record, opened for reading and writing (made when absent
// and `make`); -1 when there is none, or it is not a plain file of its own.
int OpenCount(int directory, const char* name, bool make) {
  const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (make ? O_CREAT : 0);
  const int record = ::openat(directory, name, flags, kOwnerOnly);
  struct stat status {};
  if (record >= 0 && (::fstat(record, &status) != 0 || !S_ISREG(status.st_mode))) {
    ::close(record);
    return -1;
  }
  return record;
}

class RunDirectoryHalts final : public HaltMemory {
 public:
  bool Halted() override {
    RecordName name;
    const int directory = OpenRecords(kHaltPrefix, name);
    if (directory < 0) return false;
    const bool halted = RecordLength(directory, name.text) >= 0;
    ::close(directory);
    return halted;
  }

  void RecordHalt() override {
    RecordName name;
    const int directory = OpenRecords(kHaltPrefix, name);
    if (directory < 0) return;
    const int record = ::openat(directory, name.text, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (record >= 0) ::close(record);
    ::close(directory);
  }

  // Makes the count's record now, so that no later count needs room of its own.
  int WrongEntries() override {
    RecordName name;
    const int directory = OpenRecords(kWrongPrefix, name);
    if (directory < 0) return 0;
    const int record = OpenCount(directory, name.text, true);
    const int count = record >= 0 ? CountIn(record) : 0;
    if (record >= 0) ::close(record);
    ::close(directory);
    return count;
  }

  // The right password keeps the record at 0, and with it what the next start needs.
  void RecordWrongEntries(int count) override {
    RecordName name;
    const int directory = OpenRecords(kWrongPrefix, name);
    if (directory < 0) return;
    const int record = OpenCount(directory, name.text, count > 0);
    if (record >= 0) {
      KeepCount(record, count < 0 ? 0 : count > kMaxCount ? kMaxCount : count);
      ::close(record);
    }
    ::close(directory);
  }
};

}  // namespace

HaltMemory& TerminalHaltMemory() {
  static RunDirectoryHalts memory;
  return memory;
}

}  // namespace platform
