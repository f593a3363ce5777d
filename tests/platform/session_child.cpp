/*
 * Carries the child's end of a conversation made of newline-ended lines over two pipes, and drives
 * the console from inside the child. OpenConsoleOrLeave comes first, since GatherInput works on
 * the device it returns; results then go back through Report.
 */
#include "tests/platform/session_child.h"

#include <unistd.h>

#include <cerrno>

#include "platform/program_life.h"

namespace session_test {

void WriteAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ChildChannel::Report(std::string_view line) {
  std::string text(line);
  text += '\n';
  WriteAllTo(report_fd_, text);
}

std::string ChildChannel::Await() {
  std::string line;
  char byte = 0;
  for (;;) {
    // One byte per read leaves whatever follows the newline in the pipe for the next Await. End of
    // file or an error returns what has come so far, perhaps an empty line.
    const ssize_t n = ::read(control_fd_, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == '\n') return line;
    line += byte;
  }
}

platform::ConsoleDevice& OpenConsoleOrLeave(ChildChannel& channel) {
  platform::ConsoleDevice* terminal = platform::OpenConsole();
  if (terminal == nullptr) {
    channel.Report("no terminal");
    ::_exit(98);
  }
  return *terminal;
}

const char* WaitResultName(platform::WaitResult result) {
  switch (result) {
    case platform::WaitResult::kInput: return "input";
    case platform::WaitResult::kTrap: return "trap";
    case platform::WaitResult::kTimeout: return "timeout";
    case platform::WaitResult::kClosed: return "closed";
  }
  return "?";
}

Gathered GatherInput(platform::ConsoleDevice& terminal, std::size_t wanted, std::uint32_t wanted_traps,
                     std::int64_t give_up_us) {
  Gathered gathered;
  const std::int64_t give_up_at = terminal.NowMicros() + give_up_us;
  while (gathered.input.size() < wanted || (gathered.traps & wanted_traps) != wanted_traps) {
    const std::int64_t left = give_up_at - terminal.NowMicros();
    // A spent budget leaves before Wait, so no negative remainder becomes the timeout: the tests
    // pass -1 to wait without a limit.
    if (left <= 0 || terminal.Wait(left) == platform::WaitResult::kClosed) break;
    gathered.traps |= terminal.TakeTrapPresses();
    std::uint8_t bytes[64];
    const std::size_t got = terminal.ReadInput(bytes, sizeof bytes);
    gathered.input.append(reinterpret_cast<const char*>(bytes), got);
  }
  // Catches presses that came with a close, which breaks out before the take inside the loop.
  gathered.traps |= terminal.TakeTrapPresses();
  return gathered;
}

}  // namespace session_test
