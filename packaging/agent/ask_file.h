// One request of systemd's password agents: an `ask.*` file in the ask directory,
// an INI file whose [Ask] section names the socket the answer goes to, the asker,
// the time after which it is void and the query's identity. Keys this tool does
// not use (Message=, Icon=, Echo=, AcceptCached=) and unknown ones are skipped:
// the lock's picture is the prompt, its entry always masked, nothing cached.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace agent {

// The ask directory's files are small; a longer one is not a request.
constexpr std::size_t kMaxAskFileBytes = 8192;

struct AskRequest {
  char socket[108] = {};  // a socket address's path
  char id[256] = {};      // "" when the asker gave none
  pid_t pid = 0;          // 0 when the asker gave none
  std::uint64_t not_after = 0;  // microseconds of CLOCK_MONOTONIC; 0: never void

  std::string_view Id() const { return id; }
};

// Reads the [Ask] section of `text`; false when it names no usable socket, or holds
// a time or an asker that cannot be read.
bool ParseAskFile(std::string_view text, AskRequest& request);

// Reads and parses the file `name` in the directory `directory`.
bool ReadAskFile(int directory, const char* name, AskRequest& request);

// Microseconds of CLOCK_MONOTONIC now, the clock NotAfter= counts on.
std::uint64_t MonotonicMicros();

// Why a request is not answered at all, or nullptr when it is to be asked.
const char* WhyNotAsked(const AskRequest& request);

// Sends the one datagram of the answer: '+' and the bytes. False when it could not.
bool SendAnswer(const AskRequest& request, std::string_view bytes);

}  // namespace agent
