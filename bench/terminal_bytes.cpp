// What the lock costs a slow terminal line: how soon its picture stands, and how
// many bytes the picture, a typed character and a repaint take.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/measurements.h"
#include "tests/support/pty_program.h"
#include "tests/support/tmux_steps.h"

namespace bench {
namespace {

using namespace std::chrono_literals;
using testing_support::Clock;
using testing_support::PtyProgram;

constexpr auto kSettled = 300ms;  // no output for this long: the program waits for a key
constexpr int kStarts = 5;

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace

void MeasureTerminalBytes(const char* term) {
  const std::string prefix = std::string("TERM=") + term + ": ";
  testing_support::ProgramInPane copy;
  if (!copy.SetPassword("Secret7")) {
    PrintFigure(prefix + "lock", "no password could be set", "-");
    return;
  }
  // The first start also pays for reading a new file from disk: take the median.
  std::vector<double> start_ms;
  std::unique_ptr<PtyProgram> started;
  for (int run = 0; run < kStarts; ++run) {
    testing_support::PtyLaunch launch;
    launch.command = {copy.Path()};
    launch.directory = copy.Directory();
    launch.environment = {std::string("TERM=") + term};
    started = std::make_unique<PtyProgram>(launch);
    if (!started->WaitForQuietAfter(0, kSettled, 15s) ||
        started->Output().find("Version 1.00") == std::string::npos) {
      PrintFigure(prefix + "lock picture", "not shown", "-");
      return;
    }
    start_ms.push_back(Milliseconds(started->LastOutputAt() - started->StartedAt()));
  }
  std::sort(start_ms.begin(), start_ms.end());
  PrintFigure(prefix + "start to lock picture, median of " + std::to_string(kStarts),
              Fixed(start_ms[kStarts / 2], 1, "ms"), "< 10 ms");
  PtyProgram& program = *started;
  const std::size_t picture = program.OutputSize();
  PrintFigure(prefix + "bytes, lock picture and version box", std::to_string(picture), "<= 2000");
  PrintFigure(prefix + "lock picture at 9600 baud (10 bits a byte)",
              Fixed(static_cast<double>(picture) * 10.0 / 9600.0, 2, "s"), "<= 2.1 s");

  std::size_t before = program.OutputSize();
  program.Type("x");
  program.WaitForQuietAfter(before, kSettled, 15s);
  PrintFigure(prefix + "bytes, one typed character", std::to_string(program.OutputSize() - before),
              "<= 16");

  before = program.OutputSize();
  program.Type("\r");  // a wrong entry: the display is erased and the lock painted again
  program.WaitForQuietAfter(before, kSettled, 15s);
  PrintFigure(prefix + "bytes, repaint after wrong entry", std::to_string(program.OutputSize() - before),
              "<= 2000");
}

}  // namespace bench
