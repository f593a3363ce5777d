// Notes go to the journal in its own protocol, in the authentication facility and
// under the lock's unit, and where there is no journal to the system log's socket
// as syslog(3) would send them. Both through a socket that never blocks: syslog(3)
// waits when the log daemon stops reading, and the lock must not wait on its log.
#include "platform/system_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/linux/control_group_unit.h"
#include "platform/linux/log_forms.h"

namespace platform {

namespace {

constexpr const char* kJournalSocket = "/run/systemd/journal/socket";
constexpr const char* kLogSocket = "/dev/log";
constexpr const char* kIdentity = "tgwguard";

struct EventNote {
  LockEvent event;
  int priority;
  const char* text;  // printf form: the console's name, then the event's two numbers
};

constexpr EventNote kNotes[] = {
    {LockEvent::kLockStarted, LOG_NOTICE, "lock started on %s, %d of %d wrong entries counted"},
    {LockEvent::kStartedHalted, LOG_ERR, "lock started on %s while it is halted: halted again"},
    {LockEvent::kWrongEntry, LOG_WARNING, "wrong entry on %s, %d of %d"},
    {LockEvent::kHalted, LOG_ERR, "halted on %s after %d wrong entries, until the machine restarts"},
    {LockEvent::kUnlocked, LOG_NOTICE, "unlocked on %s"},
    {LockEvent::kPasswordSet, LOG_NOTICE, "password set on %s (first setup)"},
    {LockEvent::kPasswordChanged, LOG_NOTICE, "password changed on %s"},
    {LockEvent::kChangeRefused, LOG_WARNING, "password change refused on %s: the old password was wrong"},
};

// The terminal on standard input as the system names it under /dev (tty1,
// ttyS0, pts/3).
void ConsoleName(char* name, std::size_t size) {
  char path[64];
  if (::ttyname_r(STDIN_FILENO, path, sizeof path) != 0) {
    std::snprintf(name, size, "an unnamed terminal");
    return;
  }
  const char* shown = std::strncmp(path, "/dev/", 5) == 0 ? path + 5 : path;
  std::snprintf(name, size, "%s", shown);
}

// Sends the note in `form` to the socket at `path`; false when it was not taken.
bool Sent(int log, const char* path, const LogNote& note, std::size_t (*form)(const LogNote&, char*, std::size_t)) {
  char message[640];
  const std::size_t size = form(note, message, sizeof message);
  if (size == 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  return ::sendto(log, message, size, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                  sizeof address) == static_cast<ssize_t>(size);
}

}  // namespace

void NoteInSystemLog(LockEvent event, int number, int of) {
  const EventNote* note = nullptr;
  for (const EventNote& candidate : kNotes) {
    if (candidate.event == event) note = &candidate;
  }
  if (note == nullptr) return;
  char console[64];
  ConsoleName(console, sizeof console);
  char text[160];
  std::snprintf(text, sizeof text, note->text, console, number, of);

  char unit[256];
  if (!OwnUnit(unit, sizeof unit)) unit[0] = '\0';
  const LogNote log_note{note->priority, text, kIdentity, static_cast<long>(::getpid()), unit};

  const int log = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (log < 0) return;
  // Where the journal takes nothing now, /dev/log (on Debian the journal's too,
  // with its own queue) may; where neither does, the note is lost.
  if (!Sent(log, kJournalSocket, log_note, JournalForm)) Sent(log, kLogSocket, log_note, SyslogForm);
  ::close(log);
}

}  // namespace platform
