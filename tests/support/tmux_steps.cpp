#include "tests/support/tmux_steps.h"

#include <chrono>

#include "platform/linux/bell_queue.h"

namespace testing_support {

SessionOptions InPane(std::vector<std::string> command, std::string term) {
  SessionOptions options;
  options.runner = TGW_PANE_RUNNER;
  options.command = std::move(command);
  options.term = std::move(term);
  return options;
}

SessionOptions ProgramInPane::Run(std::vector<std::string> arguments, std::string term) const {
  arguments.insert(arguments.begin(), Path());
  SessionOptions options = InPane(std::move(arguments), std::move(term));
  options.directory = Directory();
  return options;
}

bool WaitForText(TmuxSession& session, int row, int column, std::string_view text) {
  return session.WaitFor([&](const PaneCapture& capture) {
    return capture.Text(row, column, static_cast<int>(text.size())) == text;
  });
}

bool WaitForQuietLog(TmuxSession& session) {
  // Longer than the wait between two bells, so that a second bell still due is seen.
  constexpr auto kQuiet = std::chrono::microseconds(platform::kBellSpacingUs) + std::chrono::milliseconds(150);
  std::size_t size = session.ByteLog().size();
  auto since = std::chrono::steady_clock::now();
  return session.WaitForLog([&](std::string_view log) {
    const auto now = std::chrono::steady_clock::now();
    if (log.size() != size) {
      size = log.size();
      since = now;
    }
    return now - since >= kQuiet;
  });
}

}  // namespace testing_support
