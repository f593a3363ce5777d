// Tones, scheduled on the monotonic clock so that consecutive ones play back to
// back without drift: through the PC speaker of a Linux virtual console, else the
// sound card, else silently with the same timing.
#pragma once

#include <cstdint>

namespace platform {

class ToneOutput {
 public:
  virtual void Start(int hertz, std::int64_t duration_us) = 0;
  virtual void Stop() = 0;

 protected:
  ~ToneOutput() = default;
};

}  // namespace platform
