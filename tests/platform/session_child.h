// The child's half of a session test: what it tells the test, and small helpers
// for driving the real terminal session from inside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/device.h"

namespace session_test {

// Writes all of `bytes` unless the descriptor fails.
void WriteAllTo(int fd, std::string_view bytes);

// The child's side of the conversation.
class ChildChannel {
 public:
  ChildChannel(int report_fd, int control_fd) : report_fd_(report_fd), control_fd_(control_fd) {}
  void Report(std::string_view line);
  // Blocks until the test says something (one line).
  std::string Await();

 private:
  int report_fd_;
  int control_fd_;
};

// In the child: the session's terminal; reports "no terminal" and leaves when
// there is none.
platform::ConsoleDevice& OpenConsoleOrLeave(ChildChannel& channel);
const char* WaitResultName(platform::WaitResult result);
struct Gathered {
  std::string input;
  std::uint32_t traps = 0;  // one bit per TrapId
};
// In the child: waits until `wanted` input bytes and traps have come (or the
// terminal closed or `give_up_us` passed), gathering both on the way.
Gathered GatherInput(platform::ConsoleDevice& terminal, std::size_t wanted, std::uint32_t wanted_traps,
                     std::int64_t give_up_us);

}  // namespace session_test
