// The length of one rise and fall of the halt's siren. The halt paints the same
// text every sweep, so the terminal is told nothing new between sweeps and the
// length cannot be read off its bytes; instead the real lock flow runs on the
// real terminal device (on a pseudo-terminal), and the start of every tone is
// timed where the flow hands it to the device.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/measurements.h"
#include "console/console.h"
#include "flows/flows.h"
#include "flows/siren.h"
#include "platform/device.h"
#include "platform/program_life.h"
#include "tests/support/pty_program.h"
#include "tests/support/remembered_halts.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

// Every tone of the table for the tone's length, from the flow's own definitions.
constexpr double kSweepGoalSeconds =
    static_cast<double>(console::TicksToMicros(flows::kSirenHertz.size() * flows::kSirenToneTicks)) / 1e6;
constexpr int kToneLimit = 2000;  // no second sweep by then: give up

struct SweepReport {
  std::int64_t sweep_us = 0;  // first tone of one sweep to the first of the next
  int tones = 0;
  int lowest_hertz = 0;
  int highest_hertz = 0;
};

// Passes everything to the real device and times each tone as it starts (a tone
// call returns once its tone has begun). A sweep is over when its first
// frequency comes round again.
class SweepTimer final : public platform::ConsoleDevice {
 public:
  SweepTimer(platform::ConsoleDevice& real, int report_fd) : real_(real), report_fd_(report_fd) {}

  void Tone(int hertz, std::int64_t duration_us) override {
    real_.Tone(hertz, duration_us);
    const std::int64_t now_us = real_.NowMicros();
    if (tones_ == 0) {
      first_hertz_ = report_.lowest_hertz = report_.highest_hertz = hertz;
      first_us_ = now_us;
    } else if (hertz == first_hertz_ || tones_ == kToneLimit) {
      report_.sweep_us = now_us - first_us_;
      report_.tones = tones_;
      // Sent as plain bytes: the sanitizer build's compiler misjudges the member's size.
      unsigned char bytes[sizeof report_];
      std::memcpy(bytes, &report_, sizeof bytes);
      (void)!write(report_fd_, bytes, sizeof bytes);
      _exit(0);
    }
    report_.lowest_hertz = std::min(report_.lowest_hertz, hertz);
    report_.highest_hertz = std::max(report_.highest_hertz, hertz);
    ++tones_;
  }

  void Present(const platform::Frame& frame) override { real_.Present(frame); }
  void Bell() override { real_.Bell(); }
  std::size_t ReadInput(std::uint8_t* buffer, std::size_t capacity) override {
    return real_.ReadInput(buffer, capacity);
  }
  platform::WaitResult Wait(std::int64_t timeout_us) override { return real_.Wait(timeout_us); }
  std::uint32_t TakeTrapPresses() override { return real_.TakeTrapPresses(); }
  bool Closed() override { return real_.Closed(); }
  std::int64_t NowMicros() override { return real_.NowMicros(); }
  bool FitsScreen() override { return real_.FitsScreen(); }
  const platform::KeyboardProfile& Keyboard() override { return real_.Keyboard(); }
  void CursorAtStart(int& row, int& column) override { real_.CursorAtStart(row, column); }

 private:
  platform::ConsoleDevice& real_;
  int report_fd_;
  SweepReport report_;
  int tones_ = 0;
  int first_hertz_ = 0;
  std::int64_t first_us_ = 0;
};

}  // namespace

void MeasureSirenSweep() {
  int report[2];
  if (pipe(report) != 0) return;
  testing_support::PtyLaunch launch;
  launch.child = [&] {
    close(report[0]);
    platform::ConsoleDevice* terminal = platform::OpenConsole();
    if (terminal == nullptr) _exit(3);
    SweepTimer timer(*terminal, report[1]);
    console::Console console(timer);
    testing_support::RememberedHalts halts;  // in the child's memory: each run starts unhalted
    flows::RunLock(console, "", halts);  // an empty verifier matches nothing
    _exit(4);
  };
  testing_support::PtyProgram program(launch);
  close(report[1]);
  // Four wrong entries, each once the lock waits for it.
  bool halted = program.WaitForQuietAfter(0, 300ms, 15s);
  for (int entry = 0; entry < flows::kMaxAttempts && halted; ++entry) {
    const std::size_t mark = program.OutputSize();
    program.Type("\r");
    halted = program.WaitForQuietAfter(mark, 300ms, 15s);
  }
  pollfd reported = {report[0], POLLIN, 0};
  SweepReport result;
  const bool got = halted && program.WaitFor([&](const std::string&) { return poll(&reported, 1, 0) == 1; }, 60s) &&
                   read(report[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
  close(report[0]);
  if (!got || program.Output().find("Reboot System.") == std::string::npos) {
    PrintFigure("siren sweep", "the halt did not come", "-");
    return;
  }
  const double seconds = static_cast<double>(result.sweep_us) / 1e6;
  const double off_percent = 100.0 * (seconds - kSweepGoalSeconds) / kSweepGoalSeconds;
  char goal[64];
  std::snprintf(goal, sizeof goal, "%.4f s within 1 %%", kSweepGoalSeconds);
  PrintFigure("siren sweep, " + std::to_string(result.tones) + " tones from " +
                  std::to_string(result.lowest_hertz) + " to " + std::to_string(result.highest_hertz) + " Hz",
              Fixed(seconds, 4, "s") + " (" + Fixed(off_percent, 3, "%)"), goal);
}

}  // namespace bench
