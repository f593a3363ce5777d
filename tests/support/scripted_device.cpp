/*
 * Plays a queue of typed bytes and trap presses to the code under test, on a simulated clock that
 * no call really sleeps on. Wait tells what is at the front of the queue; ReadInput or
 * TakeTrapPresses then removes it, so the scripted order holds. Frames, bells and tones are logged
 * in `events` with their simulated time.
 */
#include "tests/support/scripted_device.h"

#include <algorithm>
#include <cstring>

namespace testing_support {

ScriptedDevice& ScriptedDevice::Type(std::string_view bytes) {
  // A negative trap marks a step of bytes; bytes typed after a trap need a new step to stay behind
  // it.
  if (!script_.empty() && script_.back().trap < 0) {
    script_.back().bytes.append(bytes);
  } else {
    script_.push_back({std::string(bytes), -1});
  }
  return *this;
}

ScriptedDevice& ScriptedDevice::PressTrap(platform::TrapId trap) {
  script_.push_back({{}, trap});
  return *this;
}

void ScriptedDevice::Present(const platform::Frame& frame) {
  last_frame = frame;
  events.push_back({DeviceEvent::kPresent, 0, 0, now_us_});
}

void ScriptedDevice::Bell() {
  now_us_ = std::max(now_us_, tone_end_us_);
  events.push_back({DeviceEvent::kBell, 0, 0, now_us_});
}

void ScriptedDevice::Tone(int hertz, std::int64_t duration_us) {
  // Tones queue up: at time 0, tones of 100 and 50 us start at 0 and 100, and the clock stands at
  // 100, not 150.
  const std::int64_t start = std::max(now_us_, tone_end_us_);
  now_us_ = start;
  tone_end_us_ = start + duration_us;
  events.push_back({DeviceEvent::kTone, hertz, duration_us, start});
  if (close_after_tones >= 0 && static_cast<int>(Tones().size()) >= close_after_tones) closed_ = true;
}

std::size_t ScriptedDevice::ReadInput(std::uint8_t* buffer, std::size_t capacity) {
  std::size_t n = 0;
  // Stops at a trap, so later keys are not read before it is taken.
  while (n < capacity && !script_.empty() && script_.front().trap < 0) {
    std::string& bytes = script_.front().bytes;
    const std::size_t take = std::min(capacity - n, bytes.size());
    std::memcpy(buffer + n, bytes.data(), take);
    bytes.erase(0, take);
    n += take;
    if (bytes.empty()) script_.pop_front();
  }
  return n;
}

platform::WaitResult ScriptedDevice::Wait(std::int64_t timeout_us) {
  if (closed_) return platform::WaitResult::kClosed;
  if (!script_.empty()) {
    return script_.front().trap >= 0 ? platform::WaitResult::kTrap : platform::WaitResult::kInput;
  }
  // A negative timeout means no limit; with the script empty, that wait could never end, so the
  // device closes for good.
  if (timeout_us >= 0) {
    now_us_ += timeout_us;
    return platform::WaitResult::kTimeout;
  }
  closed_ = true;  // nothing more will ever be typed
  return platform::WaitResult::kClosed;
}

std::uint32_t ScriptedDevice::TakeTrapPresses() {
  std::uint32_t presses = 0;
  while (!script_.empty() && script_.front().trap >= 0) {
    // One bit for each trap: 0 and 2 give 5, and a repeat adds nothing.
    presses |= 1u << script_.front().trap;
    script_.pop_front();
  }
  return presses;
}

int ScriptedDevice::Bells() const {
  return static_cast<int>(std::count_if(events.begin(), events.end(),
                                        [](const DeviceEvent& e) { return e.kind == DeviceEvent::kBell; }));
}

std::vector<DeviceEvent> ScriptedDevice::Tones() const {
  std::vector<DeviceEvent> tones;
  for (const DeviceEvent& e : events) {
    if (e.kind == DeviceEvent::kTone) tones.push_back(e);
  }
  return tones;
}

}  // namespace testing_support
