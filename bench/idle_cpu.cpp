// What the lock costs the machine while nobody types: it must sleep, not poll.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "bench/measurements.h"
#include "tests/support/tmux_steps.h"

namespace bench {
namespace {

constexpr auto kIdle = std::chrono::seconds(10);

struct CpuTime {
  double accounted_ms = -1;  // utime + stime, in clock ticks
  double scheduler_ms = -1;  // time on a CPU as the scheduler counts it, if it does
};

CpuTime CpuTimeOf(pid_t pid) {
  CpuTime time;
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string stat = testing_support::ReadWholeFile(proc + "/stat");
  const std::size_t name_end = stat.rfind(')');
  if (name_end != std::string::npos) {
    // After the name: state, then fields 4 to 13, then utime and stime.
    std::istringstream fields(stat.substr(name_end + 2));
    std::string field;
    for (int i = 0; i < 11 && fields >> field;) ++i;
    long utime = 0;
    long stime = 0;
    const double ticks_per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
    if (fields >> utime >> stime)
      time.accounted_ms = 1000.0 * static_cast<double>(utime + stime) / ticks_per_second;
  }
  const std::string schedstat = testing_support::ReadWholeFile(proc + "/schedstat");
  if (!schedstat.empty()) time.scheduler_ms = std::strtod(schedstat.c_str(), nullptr) / 1e6;
  return time;
}

}  // namespace

void MeasureIdleCpu() {
  testing_support::ProgramInPane copy;
  if (!copy.SetPassword("Secret7")) {
    PrintFigure("idle CPU at the lock", "no password could be set", "< 10 ms");
    return;
  }
  testing_support::TmuxSession session(copy.Run());
  if (!testing_support::WaitForText(session, 11, 34, "Version 1.00") || !testing_support::WaitForQuietLog(session)) {
    PrintFigure("idle CPU at the lock", "lock not shown: " + session.Error(), "< 10 ms");
    return;
  }
  const pid_t pid = session.Status().pid;
  const CpuTime before = CpuTimeOf(pid);
  std::this_thread::sleep_for(kIdle);  // the measurement itself: nobody types
  const CpuTime after = CpuTimeOf(pid);
  if (before.accounted_ms < 0 || after.accounted_ms < 0 || session.Status().dead) {
    PrintFigure("idle CPU at the lock", "program not found", "< 10 ms");
    return;
  }
  PrintFigure("CPU idle at the lock for 10 s, utime+stime",
              Fixed(after.accounted_ms - before.accounted_ms, 1, "ms"), "< 10 ms");
  if (before.scheduler_ms >= 0 && after.scheduler_ms >= 0) {
    PrintFigure("CPU idle at the lock for 10 s, scheduler",
                Fixed(after.scheduler_ms - before.scheduler_ms, 3, "ms"), "< 10 ms");
  }
}

}  // namespace bench
