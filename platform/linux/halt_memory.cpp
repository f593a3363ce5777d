// A console's halt and its wrong entries are files under /run/tgwguard, which is
// gone when the machine restarts: "halt-<console>", and "wrong-<console>", whose
// count is the marks before its first zero byte (one byte written per entry, so no
// kill leaves it torn). The count's record is made whole, room for every count up
// to the halt, when the lock asks for it at its start: a /run that fills up later
// cannot keep an entry from being counted, and the fourth mark is the halt even
// where the halt's own record cannot be made. A console is named by its device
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
constexpr int kMaxCount = 64;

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

constexpr char kMark = '!';
constexpr char kPlace = '\0';

// The marks before the first free place (an older program's record is marks alone).
int CountIn(int record) {
  char bytes[kMaxCount];
  const ssize_t got = ::pread(record, bytes, sizeof bytes, 0);
  int count = 0;
  while (count < got && bytes[count] != kPlace) ++count;
  return count;
}

// One byte at `at`, which lands whole or not at all.
bool WriteByte(int record, char byte, int at) { return ::pwrite(record, &byte, 1, at) == 1; }

// This console's count record, opened for reading and writing (made when absent
// and `make`); -1 when there is none, or it is not a plain file of its own.
int OpenCount(int directory, const char* name, bool make) {
  const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (make ? O_CREAT : 0);
  const int record = ::openat(directory, name, flags, 0600);
  struct stat status {};
  if (record >= 0 && (::fstat(record, &status) != 0 || !S_ISREG(status.st_mode))) {
    ::close(record);
    return -1;
  }
  return record;
}

// Room for every count: free places after the marks, written as bytes.
void MakeRoom(int record) {
  static constexpr char kPlaces[kMaxCount] = {};
  struct stat status {};
  if (::fstat(record, &status) != 0 || status.st_size >= kMaxCount) return;
  const std::size_t missing = static_cast<std::size_t>(kMaxCount - status.st_size);
  if (::pwrite(record, kPlaces, missing, status.st_size) != static_cast<ssize_t>(missing)) {
    // No room: the count is kept as far as the file system takes its marks.
  }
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

  // Takes the room for every count up to the halt now, so that no later mark
  // needs room of its own.
  int WrongEntries() override {
    RecordName name;
    const int directory = OpenRecords(kWrongPrefix, name);
    if (directory < 0) return 0;
    const int record = OpenCount(directory, name.text, true);
    int count = 0;
    if (record >= 0) {
      count = CountIn(record);
      MakeRoom(record);
      ::close(record);
    }
    ::close(directory);
    return count;
  }

  // The right password leaves the free places, and the room with them.
  void RecordWrongEntries(int count) override {
    RecordName name;
    const int directory = OpenRecords(kWrongPrefix, name);
    if (directory < 0) return;
    const int record = OpenCount(directory, name.text, count > 0);
    if (record >= 0) {
      if (count > kMaxCount) count = kMaxCount;
      const int kept = CountIn(record);
      // Up one mark at a time; down from the top, so that a kill on the way
      // leaves a count on the high side.
      for (int at = kept; at < count; ++at) {
        if (!WriteByte(record, kMark, at)) break;
      }
      for (int at = kept - 1; at >= count && at >= 0; --at) {
        if (!WriteByte(record, kPlace, at)) break;
      }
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
