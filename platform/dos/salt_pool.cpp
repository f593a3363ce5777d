#include "platform/dos/salt_pool.h"

#include "platform/dos/clock.h"
#include "platform/dos/real_mode.h"

namespace platform::dos {

namespace {

// The noted counts folded into 64-bit lanes: each note moves through them, so
// a salt depends on every note and its order.
constexpr int kLanes = 4;
std::uint64_t lanes[kLanes] = {0x6A09E667F3BCC908ull, 0xBB67AE8584CAA73Bull, 0x3C6EF372FE94F82Bull,
                               0xA54FF53A5F1D36F1ull};
std::uint32_t notes = 0;

std::uint64_t Rotate(std::uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

void Mix(std::uint64_t value) {
  const int lane = static_cast<int>(notes++ % kLanes);
  lanes[lane] ^= value;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kLanes; ++i) {
      std::uint64_t& a = lanes[i];
      const std::uint64_t b = lanes[(i + 1) % kLanes];
      a += b;
      a = Rotate(a ^ (b * 0x9E3779B97F4A7C15ull), 23 + i * 7);
    }
  }
}

std::uint64_t DateAndTime() {
  Registers date;
  date.ax = 0x2A00;
  Interrupt<0x21>(date);
  Registers time;
  time.ax = 0x2C00;
  Interrupt<0x21>(time);
  return (static_cast<std::uint64_t>(date.cx) << 48) | (static_cast<std::uint64_t>(date.dx) << 32) |
         (static_cast<std::uint64_t>(time.cx) << 16) | time.dx;
}

}  // namespace

void NoteSaltEvent() { Mix((static_cast<std::uint64_t>(BiosTicks()) << 16) | TimerCount()); }

void DrawSalt(std::uint8_t* out, std::size_t length) {
  Mix(DateAndTime());
  NoteSaltEvent();
  for (std::size_t i = 0; i < length; ++i) {
    if (i % 8 == 0) Mix(i);
    out[i] = static_cast<std::uint8_t>(lanes[(i / 8) % kLanes] >> ((i % 8) * 8));
  }
}

}  // namespace platform::dos
