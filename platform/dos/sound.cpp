#include "platform/dos/sound.h"

#include "platform/dos/clock.h"
#include "platform/dos/real_mode.h"
#include "platform/dos/speaker_arithmetic.h"

namespace platform::dos {

namespace {

using speaker::PeriodsIn;
using speaker::ToneDivisor;

constexpr std::uint16_t kTimerChannel2 = 0x42;
constexpr std::uint8_t kChannel2SquareWave = 0xB6;  // channel 2, low then high byte, mode 3
constexpr std::uint16_t kSpeakerPort = 0x61;
constexpr std::uint8_t kSpeakerGate = 0x03;         // timer gate and speaker data
// A tone that comes this late after the one before still follows it directly:
// about a tick, the wait's own granularity.
constexpr std::uint64_t kLateness = kPeriodsPerTick;
// The bell as the PC's BIOS sounds it: channel 2 with divisor 533h (896 Hz).
// DOSBox's BIOS rings BEL silently, so the bell is made here the same way.
constexpr std::uint16_t kBellDivisor = 0x533;
constexpr std::uint64_t kBellLength = kPeriodsPerTick * 4;  // about 0.22 s
// Silence behind a bell, so the next one is heard apart from it.
constexpr std::uint64_t kPauseAfterBell = kPeriodsPerTick * 2;
// Bells kept to ring while keys go on being read: a flood of refused keys is
// merged into these, so it never rings on for long after it has stopped.
constexpr int kMostWaitingBells = 3;
// Still rung on the way out: a break key's two.
constexpr int kBellsHeardAtTheEnd = 2;

void SoundDivisor(std::uint16_t divisor) {
  InterruptsHeld held;
  OutPort(kTimerCommand, kChannel2SquareWave);
  OutPort(kTimerChannel2, static_cast<std::uint8_t>(divisor));
  OutPort(kTimerChannel2, static_cast<std::uint8_t>(divisor >> 8));
  OutPort(kSpeakerPort, InPort(kSpeakerPort) | kSpeakerGate);
}

}  // namespace

void Speaker::WaitForEnd(bool (*stop)()) {
  WaitUntil(off_at_, stop);
  Service();
  WaitUntil(end_, stop);
}

void Speaker::StartBell() {
  SoundDivisor(kBellDivisor);
  sounding_ = true;
  off_at_ = TimerPeriods() + kBellLength;
  end_ = off_at_ + kPauseAfterBell;
}

void Speaker::Bell() {
  if (waiting_bells_ < kMostWaitingBells) ++waiting_bells_;
  Service();
}

void Speaker::PlayWaitingBells(int most) {
  if (waiting_bells_ > most) waiting_bells_ = most;
  while (waiting_bells_ > 0) {
    WaitForEnd(nullptr);
    Service();
  }
}

void Speaker::Finish() {
  PlayWaitingBells(kBellsHeardAtTheEnd);
  WaitUntil(off_at_, nullptr);
  Off();
}

void Speaker::Tone(int hertz, std::int64_t duration_us, bool (*stop)()) {
  PlayWaitingBells(kMostWaitingBells);
  // A bell goes off before its pause; tones follow each other without a gap.
  if (off_at_ < end_) WaitForEnd(stop);
  WaitUntil(end_, stop);
  if (stop != nullptr && stop()) return;
  const std::uint64_t now = TimerPeriods();
  const std::uint64_t start = now - end_ <= kLateness ? end_ : now;
  end_ = start + PeriodsIn(duration_us);
  off_at_ = end_;
  SoundDivisor(ToneDivisor(hertz));
  sounding_ = true;
}

void Speaker::Service() {
  const std::uint64_t now = TimerPeriods();
  if (sounding_ && now >= off_at_) Off();
  if (waiting_bells_ > 0 && !sounding_ && now >= end_) {
    --waiting_bells_;
    StartBell();
  }
}

void Speaker::Off() {
  InterruptsHeld held;
  OutPort(kSpeakerPort, InPort(kSpeakerPort) & static_cast<std::uint8_t>(~kSpeakerGate));
  sounding_ = false;
}

}  // namespace platform::dos
