// Runs independent trials on a few threads at once; each trial has its own directory,
// terminal and child, so they do not meet.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace faults {

inline void RunTrials(int count, const std::function<void(int)>& trial) {
  const int workers = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2, 1, 8);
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
