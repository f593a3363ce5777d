/*
 * Gives tests a system log socket of their own and the means to read it, fill it and search what
 * arrives. The fixture enters private mounts before it mounts /run or takes the log socket, and
 * log_ stays -1 unless that last step succeeds.
 */
#include "tests/faults/caught_notes.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "tests/support/private_mounts.h"

namespace faults {

void LogHeldTest::SetUp() {
  std::string why;
  if (!testing_support::EnterPrivateMounts(why)) GTEST_SKIP() << "no mounts of the test's own: " << why;
  ASSERT_TRUE(testing_support::MountSmallRun(4096, 1024, why)) << why;
  log_ = testing_support::CatchSystemLog(why);
  if (log_ < 0) GTEST_SKIP() << "no /dev/log of the test's own: " << why;
}

// Also runs after a skipped SetUp, hence the check for -1.
void LogHeldTest::TearDown() {
  if (log_ >= 0) ::close(log_);
}

// Returns fewer than `count` once 30 seconds pass, so callers must check the size. Polling in 100
// ms slices keeps the deadline honoured while nothing arrives.
std::vector<std::string> TakeDatagrams(int socket, std::size_t count) {
  std::vector<std::string> datagrams;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  char datagram[2048];
  while (datagrams.size() < count && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{socket, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    const ssize_t got = ::recv(socket, datagram, sizeof datagram, MSG_DONTWAIT);
    if (got > 0) datagrams.emplace_back(datagram, static_cast<std::size_t>(got));
  }
  // Anything beyond what was expected is part of what is judged too.
  for (ssize_t got; (got = ::recv(socket, datagram, sizeof datagram, MSG_DONTWAIT)) > 0;) {
    datagrams.emplace_back(datagram, static_cast<std::size_t>(got));
  }
  return datagrams;
}

int FillQueue(const char* path) {
  // Non-blocking, so a full queue makes sendto fail and ends the loop instead of waiting.
  const int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  int queued = 0;
  while (::sendto(sender, "x", 1, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 1) ++queued;
  ::close(sender);
  return queued;
}

std::string TypedPieceIn(std::string_view text, std::initializer_list<std::string_view> typed) {
  for (const std::string_view keys : typed) {
    // Slides a 3-byte window: "abcd" tries "abc", then "bcd". Entries under 3 bytes never match.
    for (std::size_t at = 0; at + 3 <= keys.size(); ++at) {
      if (text.find(keys.substr(at, 3)) != std::string_view::npos) return std::string(keys.substr(at, 3));
    }
  }
  return "";
}

std::string ConsoleOf(pid_t pid) {
  // Zeroed, with one byte spare, because readlink writes no terminator.
  char target[256] = {};
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/0";
  const std::string path = ::readlink(link.c_str(), target, sizeof target - 1) > 0 ? target : "";
  return path.rfind("/dev/", 0) == 0 ? path.substr(5) : path;
}

}  // namespace faults
