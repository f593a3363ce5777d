/*
 * Turns the text of an ask file into an AskRequest, judges whether that request still deserves a
 * prompt, and sends the reply. ReadAskFile loads a bounded amount of text and hands it to
 * ParseAskFile, which goes line by line and lets TakeKey fill the caller's record. WhyNotAsked and
 * SendAnswer work from that record alone, so they belong after a parse that returned true. No
 * state is kept between calls.
 */
#include "packaging/agent/ask_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace agent {

namespace {

constexpr std::string_view kSection = "[Ask]";
constexpr std::string_view kBlanks = " \t\r";

// Blanks include '\r', so a line ending in CRLF parses like a plain one; text of blanks alone
// gives an empty view.
std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Copies `value` with its terminating zero; false when it does not fit.
bool CopyInto(std::string_view value, char* into, std::size_t room) {
  if (value.size() >= room) return false;
  std::memcpy(into, value.data(), value.size());
  into[value.size()] = '\0';
  return true;
}

bool ParseNumber(std::string_view value, std::uint64_t& number) {
  // Twenty digits is the length of the largest 64-bit value, 18446744073709551615.
  if (value.empty() || value.size() > 20) return false;
  std::uint64_t parsed = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap unnoticed: after
    // 1844674407370955161 a final 5 still fits, while a 6 is refused.
    if (parsed > (UINT64_MAX - digit) / 10) return false;
    parsed = parsed * 10 + digit;
  }
  number = parsed;
  return true;
}

// One key of the section; a value that cannot be taken voids the request.
bool TakeKey(std::string_view key, std::string_view value, AskRequest& request) {
  std::uint64_t number = 0;
  if (key == "Socket") return !value.empty() && value[0] == '/' && CopyInto(value, request.socket, sizeof request.socket);
  // An Id too long to keep is not kept: the request is asked all the same, only a
  // refusal of it cannot be told.
  if (key == "Id") {
    if (!CopyInto(value, request.id, sizeof request.id)) request.id[0] = '\0';
    return true;
  }
  if (key == "NotAfter") {
    if (!ParseNumber(value, number)) return false;
    request.not_after = number;
  } else if (key == "PID") {
    // The bound keeps the cast from giving a negative pid, which kill() would take as a process
    // group.
    if (!ParseNumber(value, number) || number > 0x7fffffff) return false;
    request.pid = static_cast<pid_t>(number);
  }
  return true;
}

}  // namespace

bool ParseAskFile(std::string_view text, AskRequest& request) {
  request = AskRequest{};
  bool in_section = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    // A last line without a newline is still parsed; the text then becomes empty and ends the
    // loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      in_section = line == kSection;
      continue;
    }
    // Only the first '=' splits, so a value may itself contain one. A key given twice keeps its
    // later value.
    const std::size_t equals = line.find('=');
    if (!in_section || equals == std::string_view::npos) continue;
    if (!TakeKey(Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1)), request)) return false;
  }
  return request.socket[0] == '/';
}

bool ReadAskFile(int directory, const char* name, AskRequest& request) {
  // O_NOFOLLOW refuses a symbolic link as the name, and O_NONBLOCK keeps the open from waiting on
  // a FIFO that has no writer.
  const int file = ::openat(directory, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (file < 0) return false;
  // The extra byte tells a file of exactly the limit from a longer one: 8192 bytes pass, 8193 are
  // refused.
  char text[kMaxAskFileBytes + 1];
  std::size_t length = 0;
  for (;;) {
    const ssize_t got = ::read(file, text + length, sizeof text - length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
    if (length == sizeof text) break;
  }
  ::close(file);
  if (length > kMaxAskFileBytes) return false;
  return ParseAskFile({text, length}, request);
}

std::uint64_t MonotonicMicros() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

const char* WhyNotAsked(const AskRequest& request) {
  if (request.not_after != 0 && MonotonicMicros() > request.not_after) return "its time has passed";
  // Signal 0 delivers nothing and only tests for the process. EPERM still means that it exists, so
  // ESRCH alone counts as gone.
  if (request.pid > 0 && ::kill(request.pid, 0) != 0 && errno == ESRCH) return "its asker is gone";
  // The answer must be one this process may send.
  if (::access(request.socket, W_OK) != 0) return "its socket is not ours to write";
  return nullptr;
}

bool SendAnswer(const AskRequest& request, std::string_view bytes) {
  char datagram[1 + 512];
  if (bytes.size() + 1 > sizeof datagram) return false;
  datagram[0] = '+';
  std::memcpy(datagram + 1, bytes.data(), bytes.size());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path is at most 107 bytes, because CopyInto kept room for its zero; the zeroed address
  // supplies the terminator here.
  std::memcpy(address.sun_path, request.socket, std::strlen(request.socket));
  const int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  bool sent = false;
  if (sender >= 0) {
    const ssize_t length = static_cast<ssize_t>(bytes.size() + 1);
    // Only a datagram sent whole counts; a failure gives -1, which never equals the length.
    sent = ::sendto(sender, datagram, static_cast<std::size_t>(length), MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&address), sizeof address) == length;
    ::close(sender);
  }
  ::explicit_bzero(datagram, sizeof datagram);
  return sent;
}

}  // namespace agent
