#include "platform/linux/log_forms.h"

#include <syslog.h>
#include <time.h>

#include <cstdio>

namespace platform {

namespace {

constexpr int kFacility = LOG_AUTHPRIV;

std::size_t Fitted(int length, std::size_t size) {
  return length > 0 && static_cast<std::size_t>(length) < size ? static_cast<std::size_t>(length) : 0;
}

}  // namespace

// The unit is named as OBJECT_SYSTEMD_UNIT, which `journalctl -u` matches for
// root's notes: the journal takes the sender's user from the kernel, which still
// tells it after the sender has gone, where the unit it would find itself is lost.
std::size_t JournalForm(const LogNote& note, char* out, std::size_t size) {
  const bool unit = note.unit[0] != '\0';
  const int length = std::snprintf(
      out, size, "MESSAGE=%s\nPRIORITY=%d\nSYSLOG_FACILITY=%d\nSYSLOG_IDENTIFIER=%s\nSYSLOG_PID=%ld\n%s%s%s",
      note.text, note.priority, LOG_FAC(kFacility), note.identity, note.pid, unit ? "OBJECT_SYSTEMD_UNIT=" : "",
      note.unit, unit ? "\n" : "");
  return Fitted(length, size);
}

// "<priority>Mmm dd hh:mm:ss identity[pid]: text", as syslog(3) sends it.
std::size_t SyslogForm(const LogNote& note, char* out, std::size_t size) {
  const time_t now = ::time(nullptr);
  struct tm local {};
  char stamp[32] = "";
  if (::localtime_r(&now, &local) != nullptr) ::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S ", &local);
  const int length = std::snprintf(out, size, "<%d>%s%s[%ld]: %s", kFacility | note.priority, stamp, note.identity,
                                   note.pid, note.text);
  return Fitted(length, size);
}

}  // namespace platform
