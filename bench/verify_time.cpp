// The cost of checking one entry, which the user waits for after Enter.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/measurements.h"
#include "store/verifier.h"

namespace bench {
namespace {

constexpr int kRuns = 5;

// Elapsed time on the steady clock, so setting the system's time cannot distort a run.
double SecondsOf(const auto& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void MeasureVerifyTime() {
  store::Verifier verifier;
  const double make_seconds = SecondsOf([&] { store::MakeVerifier("Secret7", verifier); });
  if (verifier.length == 0) {
    PrintFigure("VerifyPassword", "no verifier could be made", "<= 0.5 s");
    return;
  }
  std::vector<double> times;
  bool all_accepted = true;
  for (int run = 0; run < kRuns; ++run) {
    // The password was set as "Secret7", so a check that minded case would refuse this spelling.
    // The &= keeps one refusal through later runs, and the figure is then marked REJECTED.
    times.push_back(SecondsOf([&] { all_accepted &= store::VerifyPassword("SECRET7", verifier.View()); }));
  }
  // Sorting serves both figures: of five times, index 2 is the median and the last the slowest.
  std::sort(times.begin(), times.end());
  PrintFigure("VerifyPassword, median of " + std::to_string(kRuns) + " runs",
              Fixed(times[kRuns / 2], 3, "s") + (all_accepted ? "" : " (REJECTED)"), "<= 0.5 s");
  PrintFigure("VerifyPassword, slowest run", Fixed(times.back(), 3, "s"), "<= 0.5 s");
  PrintFigure("MakeVerifier (for comparison)", Fixed(make_seconds, 3, "s"), "-");
}

}  // namespace bench
