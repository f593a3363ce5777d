// How soon the right password ends the lock after a flood of keys it refuses:
// break keys (two bells each) or characters it does not take (one bell each). The
// bells still waiting must not hold the boot up.
#include <algorithm>
#include <chrono>
#include <optional>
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

constexpr const char* kPassword = "Secret7";
constexpr int kFloodKeys = 300;
constexpr int kRuns = 3;

struct Flood {
  const char* name;
  std::string keys;
};

// When the password comes: right behind the flood, or once every key of it has
// been read (its bells still sounding).
enum class Typed { kBehind, kAfterRead };

// Milliseconds from the password's Enter to the program's end; none when it did
// not end with status 0.
std::optional<double> EndAfterFlood(const testing_support::ProgramInPane& copy, const Flood& flood,
                                    Typed typed) {
  testing_support::PtyLaunch launch;
  launch.command = {copy.Path()};
  launch.directory = copy.Directory();
  launch.environment = {"TERM=xterm"};
  launch.keep_terminal_open = true;  // so that the keys not yet read can be counted
  PtyProgram program(launch);
  if (!program.WaitForText("Version 1.00", 15s) || !program.WaitForDrawn(300ms, 15s)) return std::nullopt;
  const std::string password = std::string(kPassword) + "\r";
  Clock::time_point entered;
  if (typed == Typed::kBehind) {
    program.Type(flood.keys + password);
    entered = Clock::now();
  } else {
    program.Type(flood.keys);
    if (!program.WaitForDrawn(100ms, 60s)) return std::nullopt;
    program.Type(password);
    entered = Clock::now();
  }
  const auto ending = program.WaitForEnd(60s);
  if (!ending || ending->ShellStatus() != 0) return std::nullopt;
  return std::chrono::duration<double, std::milli>(Clock::now() - entered).count();
}

}  // namespace

void MeasureFloodThenPassword() {
  testing_support::ProgramInPane copy;
  if (!copy.SetPassword(kPassword)) {
    PrintFigure("right password after a flood", "no password could be set", "< 1 s");
    return;
  }
  // Without a flood, for comparison: the check of the password itself.
  const Flood floods[] = {
      {"", ""},
      {"Ctrl+C", std::string(kFloodKeys, '\x03')},
      {"refused spaces", std::string(kFloodKeys, ' ')},
  };
  for (const Flood& flood : floods) {
    for (Typed typed : {Typed::kBehind, Typed::kAfterRead}) {
      if (flood.keys.empty() && typed == Typed::kAfterRead) continue;
      std::string name = "right password alone";
      if (!flood.keys.empty()) {
        name = "right password after " + std::to_string(flood.keys.size()) + " " + flood.name +
               (typed == Typed::kBehind ? ", typed behind" : ", once read");
      }
      name += ", worst of " + std::to_string(kRuns);
      double worst = 0;
      bool ended = true;
      for (int run = 0; run < kRuns && ended; ++run) {
        const std::optional<double> ms = EndAfterFlood(copy, flood, typed);
        ended = ms.has_value();
        if (ended) worst = std::max(worst, *ms);
      }
      PrintFigure(name, ended ? Fixed(worst, 0, "ms") : std::string("did not unlock"), "< 1000 ms");
    }
  }
}

}  // namespace bench
