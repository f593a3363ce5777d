// Runs independent trials on a few threads at once; each trial has its own directory,
// terminal and child, so they do not meet.
#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace faults {

// The processors this process may run on (taskset and a cpuset narrow them).
inline int UsableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return static_cast<int>(std::thread::hardware_concurrency());
}

// A trial mostly waits for its child (a terminal's replies, the traced calls), so
// one a processor keeps them busy; at most kMostTrialWorkers, the processors the
// tests that run trials ask ctest for.
inline constexpr int kMostTrialWorkers = 8;

inline void RunTrials(int count, const std::function<void(int)>& trial) {
  const int workers = std::clamp(UsableProcessors(), 1, kMostTrialWorkers);
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      for (int i = next++; i < count; i = next++) trial(i);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace faults
