/*
 * Plays the input against a simulated clock: Wait uses up a pause and moves time on, then
 * ReadInput hands over bytes as far as the next pause.
 */
#include "tests/hostile/stream_device.h"

#include <algorithm>
#include <cstring>

namespace hostile {

namespace {

constexpr std::int64_t kLongPauseUs = 500'000;  // longer than any escape pause

}  // namespace

// A pause at the current position counts: at 5 with pauses at 5 and 9 this gives 5, so ReadInput
// returns 0 until Wait erases it.
std::size_t StreamDevice::NextPause() const {
  const auto next = pauses_.lower_bound(position_);
  return next == pauses_.end() ? input_.size() : *next;
}

std::size_t StreamDevice::ReadInput(std::uint8_t* buffer, std::size_t capacity) {
  const std::size_t piece = std::uniform_int_distribution<std::size_t>(1, largest_piece_)(random_);
  const std::size_t take = std::min({capacity, piece, NextPause() - position_});
  std::memcpy(buffer, input_.data() + position_, take);
  position_ += take;
  return take;
}

platform::WaitResult StreamDevice::Wait(std::int64_t timeout_us) {
  if (closed_) return platform::WaitResult::kClosed;
  if (pauses_.count(position_) != 0) {
    pauses_.erase(position_);
    // A negative timeout means no limit, so that wait sits out the pause and reports input.
    now_us_ += timeout_us >= 0 ? timeout_us : kLongPauseUs;
    return timeout_us >= 0 ? platform::WaitResult::kTimeout : platform::WaitResult::kInput;
  }
  if (!Exhausted()) return platform::WaitResult::kInput;
  if (timeout_us >= 0) {
    now_us_ += timeout_us;
    return platform::WaitResult::kTimeout;
  }
  // Timed waits at the end keep timing out; only an untimed one closes the device, for good.
  closed_ = true;  // nothing more will come
  return platform::WaitResult::kClosed;
}

}  // namespace hostile
