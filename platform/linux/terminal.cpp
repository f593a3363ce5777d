/*
 * Joins the terminal's line and its sound into the one console device the program draws on, reads
 * from and waits at. A single static instance backs the free functions: OpenConsole hands it out
 * once the line has opened, and EndProgram gives the terminal back. In between, Wait services
 * modes, bells and signals, and returns only for input, a trap, a timeout or a closed terminal;
 * the caller then fetches bytes or presses by separate calls.
 */
#include "platform/program_life.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/monotonic_clock.h"
#include "platform/linux/signals.h"
#include "platform/linux/terminal_line.h"
#include "platform/linux/terminal_sound.h"

namespace platform {
namespace {

// Declared ahead because Terminal passes its address to sound_, while the instance it asks is
// defined only after the class.
bool ClosedNow();

// The console device on Linux: the terminal's line, and its sound.
class Terminal final : public ConsoleDevice {
 public:
  bool Open() { return line_.Open(); }
  const char* WhyNotOpened() const { return line_.WhyNotOpened(); }

  void Restore() {
    sound_.Finish(line_.Opened());
    line_.Restore();
  }

  void Present(const Frame& frame) override { line_.Present(frame); }
  void Bell() override { sound_.Bell(); }
  void Tone(int hertz, std::int64_t duration_us) override { sound_.Tone(hertz, duration_us); }

  std::size_t ReadInput(std::uint8_t* buffer, std::size_t capacity) override {
    return line_.ReadInput(buffer, capacity);
  }

  WaitResult Wait(std::int64_t timeout_us) override {
    // Fixed once, so wake-ups for signals or bells do not lengthen the wait. A timeout of 0 makes
    // one round of checks without sleeping.
    const std::int64_t deadline_us = timeout_us < 0 ? -1 : MonotonicMicros() + timeout_us;
    for (;;) {
      line_.KeepModes();
      DrainWakeups();
      sound_.SoundDueBells();
      line_.FollowSignalsAndRepaint();
      if (Closed()) return WaitResult::kClosed;
      if (EventPending(kBreakKeyEvents)) return WaitResult::kTrap;
      const std::int64_t now_us = MonotonicMicros();
      if (deadline_us >= 0 && deadline_us <= now_us) return WaitResult::kTimeout;
      // Woken for the next waiting bell too, which is no reason to return.
      std::int64_t wake_us = sound_.NextBellDue();
      // The earlier of bell and deadline wins: a bell due at 300 and a deadline of 200 give 200.
      // With neither, -1 remains and the sleep has no time limit.
      if (wake_us < 0 || (deadline_us >= 0 && deadline_us < wake_us)) wake_us = deadline_us;
      switch (line_.Sleep(wake_us, now_us)) {
        case TerminalLine::Woken::kInput:
          return WaitResult::kInput;
        case TerminalLine::Woken::kClosed:
          return WaitResult::kClosed;
        case TerminalLine::Woken::kOther:
          break;
      }
    }
  }

  std::uint32_t TakeTrapPresses() override {
    const std::uint32_t presses = TakeEvents(kBreakKeyEvents);
    // A virtual console's break keys raise no signal; they are matched while input is read.
    return presses | line_.TakeKeyTraps();
  }

  bool Closed() override { return line_.Closed(); }
  std::int64_t NowMicros() override { return MonotonicMicros(); }
  bool FitsScreen() override { return line_.FitsScreen(); }
  const KeyboardProfile& Keyboard() override { return line_.Keyboard(); }
  void CursorAtStart(int& row, int& column) override { line_.CursorAtStart(row, column); }

 private:
  TerminalLine line_;
  TerminalSound sound_{line_, &ClosedNow};
};

Terminal terminal;

bool ClosedNow() { return terminal.Closed(); }

}  // namespace

ConsoleDevice* OpenConsole() { return terminal.Open() ? &terminal : nullptr; }

const char* NoTerminalReason() { return terminal.WhyNotOpened(); }

void ReportOutsideConsole(const char* text) {
  const char newline = '\n';
  const std::size_t length = std::strlen(text);
  // A write may take only part of the text; the next one resumes at done.
  for (std::size_t done = 0; done < length;) {
    const ssize_t written = ::write(STDERR_FILENO, text + done, length - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
  while (::write(STDERR_FILENO, &newline, 1) < 0 && errno == EINTR) {
  }
}

void EndProgram(int status) {
  // Comes first, as neither way out below returns.
  terminal.Restore();
  if (const int signal = EndSignal(); signal != 0) RaiseWithDefaultAction(signal);
  // Nothing is buffered above the system calls; leaving at once also keeps a sound
  // library's threads from running into our static objects' ends.
  ::_exit(status);
}

}  // namespace platform
