// Notes go to the system log's socket as syslog(3) would send them, in the
// authentication facility (the journal on Debian, which files them under the
// lock's unit), but through a socket that never blocks: syslog(3) waits when the
// log daemon stops reading, and the lock must not wait on its log.
#include "platform/system_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace platform {

namespace {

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

  // "<priority>Mmm dd hh:mm:ss identity[pid]: text", as syslog(3) sends it.
  const time_t now = ::time(nullptr);
  struct tm local {};
  char stamp[32] = "";
  if (::localtime_r(&now, &local) != nullptr) ::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S ", &local);
  char message[256];
  const int length = std::snprintf(message, sizeof message, "<%d>%s%s[%ld]: %s", LOG_AUTHPRIV | note->priority,
                                   stamp, kIdentity, static_cast<long>(::getpid()), text);
  if (length <= 0) return;

  const int log = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (log < 0) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, kLogSocket, sizeof address.sun_path - 1);
  // snprintf tells the length it would have written: a longer note is sent cut.
  const std::size_t size =
      static_cast<std::size_t>(length) < sizeof message ? static_cast<std::size_t>(length) : sizeof message - 1;
  if (::sendto(log, message, size, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
               sizeof address) < 0) {
    // No log daemon, or one that takes nothing now: the note is lost.
  }
  ::close(log);
}

}  // namespace platform
