// When bells sound. Consoles and terminal emulators merge bells that arrive
// together into one beep, so a bell that follows another waits until the first has
// been heard, and none sounds over a tone still playing. The program does not wait
// with it: a bell that must wait is kept and sounded when its time comes, while
// keys go on being read. Pure: time is passed in.
#pragma once

#include <cstdint>

namespace platform {

// How long a bell takes to be heard as one of its own: a virtual console's bell
// sounds for 125 ms, and one that starts before it has stopped only lengthens it,
// so the next waits as long again in silence.
inline constexpr std::int64_t kBellSpacingUs = 250'000;
// Bells kept at most: a flood of rejected keys must not hold the lock for hours
// of beeping; more than this while they wait are merged into those waiting.
inline constexpr int kMaxWaitingBells = 200;
// Bells still sounded on the way out: a break key's two. The rest of a flood would
// hold the boot up after the right password.
inline constexpr int kBellsHeardAtTheEnd = 2;

class BellQueue {
 public:
  // A bell is asked for at `now_us`, with the tones scheduled to end at
  // `tones_end_us`. True: sound it now. False: it waits its turn.
  bool Ask(std::int64_t now_us, std::int64_t tones_end_us) {
    if (waiting_ == 0 && DueAt(tones_end_us) <= now_us) {
      Rang(now_us);
      return true;
    }
    if (waiting_ < kMaxWaitingBells) ++waiting_;
    return false;
  }
  // True when a waiting bell is due at `now_us`; the caller sounds it. Asked again
  // until false, as more than one may be due.
  bool TakeDue(std::int64_t now_us, std::int64_t tones_end_us) {
    if (waiting_ == 0 || DueAt(tones_end_us) > now_us) return false;
    --waiting_;
    Rang(now_us);
    return true;
  }
  // When the next waiting bell is due; -1 when none waits.
  std::int64_t NextDue(std::int64_t tones_end_us) const {
    return waiting_ == 0 ? -1 : DueAt(tones_end_us);
  }
  int Waiting() const { return waiting_; }
  // The program ends: only the first few waiting bells are still to sound.
  void KeepForTheEnd() {
    if (waiting_ > kBellsHeardAtTheEnd) waiting_ = kBellsHeardAtTheEnd;
  }

 private:
  std::int64_t DueAt(std::int64_t tones_end_us) const {
    std::int64_t at = tones_end_us;
    if (rang_ && last_us_ + kBellSpacingUs > at) at = last_us_ + kBellSpacingUs;
    return at;
  }
  void Rang(std::int64_t at_us) {
    rang_ = true;
    last_us_ = at_us;
  }

  bool rang_ = false;
  std::int64_t last_us_ = 0;
  int waiting_ = 0;
};

}  // namespace platform
