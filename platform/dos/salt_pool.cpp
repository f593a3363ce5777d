#include "platform/dos/salt_pool.h"

#include "platform/dos/clock.h"
#include "platform/dos/real_mode.h"

namespace platform::dos {

namespace {

// The timer's count and the tick count of the latest key presses, four bytes
// each; older presses are folded in by exclusive or, so that every press counts.
// The bytes are handed out raw: the store hashes them into the salt.
constexpr std::size_t kNoteBytes = 4;
constexpr std::size_t kPoolBytes = 6 * kNoteBytes;
std::uint8_t pool[kPoolBytes] = {};
std::size_t next_note = 0;

void Put(std::uint8_t* at, std::uint16_t value) {
  at[0] ^= static_cast<std::uint8_t>(value);
  at[1] ^= static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

void NoteSaltEvent() {
  std::uint8_t* const note = pool + next_note;
  Put(note, TimerCount());
  Put(note + 2, static_cast<std::uint16_t>(BiosTicks()));
  next_note = (next_note + kNoteBytes) % kPoolBytes;
}

// The date and time, the ticks and the timer now, then the pool; what does not
// fit `out` is folded into it from the start again.
void DrawSalt(std::uint8_t* out, std::size_t length) {
  if (length == 0) return;
  Registers date;
  date.ax = 0x2A00;
  Interrupt<0x21>(date);
  Registers time;
  time.ax = 0x2C00;
  Interrupt<0x21>(time);
  const std::uint32_t ticks = BiosTicks();
  std::uint8_t material[12 + kPoolBytes] = {};
  Put(material, date.cx);
  Put(material + 2, date.dx);
  Put(material + 4, time.cx);
  Put(material + 6, time.dx);
  Put(material + 8, static_cast<std::uint16_t>(ticks));
  Put(material + 10, TimerCount());
  for (std::size_t i = 0; i < kPoolBytes; ++i) material[12 + i] = pool[i];
  for (std::size_t i = 0; i < length; ++i) out[i] = 0;
  for (std::size_t i = 0; i < sizeof material; ++i) out[i % length] ^= material[i];
}

}  // namespace platform::dos
