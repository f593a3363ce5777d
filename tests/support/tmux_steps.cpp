/*
 * Builds the options that start a program in a pane, and reduces what the pane shows or logs to an
 * answer a test can assert on. Differences supplies two callbacks to the shared comparison, one
 * that judges a cell and one that words what was found there. The two waits hand predicates to the
 * session, which does the polling and the timing out.
 */
#include "tests/support/tmux_steps.h"

#include <chrono>

#include "platform/linux/bell_queue.h"
#include "tests/support/screen_differences.h"

namespace testing_support {
namespace {

// Three code page 437 bytes that draw nothing. A cell without a glyph holds -1 and so does not
// pass for a blank.
bool IsBlank(int glyph) { return glyph == ' ' || glyph == 0x00 || glyph == 0xFF; }

}  // namespace

SessionOptions InPane(std::vector<std::string> command, std::string term) {
  SessionOptions options;
  options.runner = TGW_PANE_RUNNER;
  options.command = std::move(command);
  options.term = std::move(term);
  return options;
}

SessionOptions ProgramInPane::Run(std::vector<std::string> arguments, std::string term) const {
  // The command runs without a shell, so the program's path has to come first, ahead of its
  // arguments.
  arguments.insert(arguments.begin(), Path());
  SessionOptions options = InPane(std::move(arguments), std::move(term));
  options.directory = Directory();
  return options;
}

std::string Differences(const PaneCapture& capture, std::span<const expected::Segment> segments,
                        bool whole_screen, int blank_attribute) {
  const auto shows = [&](const ExpectedCell& expected) {
    const PaneCell& cell = capture.At(expected.row, expected.column);
    const bool blank = IsBlank(expected.glyph);
    // A blank shows no foreground, so its low four bits are dropped: 07h and 00h agree, 17h and
    // 07h do not.
    const int mask = blank ? 0xF0 : 0xFF;
    return (blank ? IsBlank(cell.glyph) : cell.glyph == expected.glyph) &&
           (cell.attribute & mask) == (expected.attribute & mask);
  };
  const auto found = [&](int row, int column) {
    const PaneCell& cell = capture.At(row, column);
    return (cell.glyph < 0 ? "'" + cell.text + "'" : Hex(cell.glyph)) + "/" + Hex(cell.attribute);
  };
  return Differences(segments, whole_screen, blank_attribute, shows, found);
}

bool WaitForText(TmuxSession& session, int row, int column, std::string_view text) {
  return session.WaitFor([&](const PaneCapture& capture) {
    // The length counts bytes and one byte stands for one cell, so the text must be in code page
    // 437, not UTF-8.
    return capture.Text(row, column, static_cast<int>(text.size())) == text;
  });
}

bool WaitForQuietLog(TmuxSession& session) {
  // Longer than the wait between two bells, so that a second bell still due is seen.
  constexpr auto kQuiet = std::chrono::microseconds(platform::kBellSpacingUs) + std::chrono::milliseconds(150);
  // The quiet time runs from this call and starts anew with each growth, so even a silent program
  // costs one full kQuiet.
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
