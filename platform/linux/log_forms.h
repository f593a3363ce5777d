// The two forms a note to the system log is sent in, in the authentication
// facility: the journal's own (its native protocol, a field a line), and the
// datagram syslog(3) sends to /dev/log, for a system without a journal.
#pragma once

#include <cstddef>

namespace platform {

struct LogNote {
  int priority;      // LOG_NOTICE and the like
  const char* text;  // one line
  const char* identity;
  long pid;
  const char* unit;  // the sender's systemd unit; empty: none
};

// Each writes the note into `out` and gives its length, or 0 where it does not fit
// in `size` bytes (a cut field would be taken for another).
std::size_t JournalForm(const LogNote& note, char* out, std::size_t size);
std::size_t SyslogForm(const LogNote& note, char* out, std::size_t size);

}  // namespace platform
