#include "platform/linux/speaker.h"

#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/device.h"

namespace platform {
namespace {

// The kernel ends a speaker tone by itself after the length it was given. A little
// more than the tone keeps back-to-back tones joined (the next one replaces it)
// and still silences the speaker soon should we die mid-tone.
constexpr std::int64_t kSpeakerMarginUs = 10'000;
// A tone asked for within about a clock tick of the last one's end follows it
// without a gap: a loaded machine must not stretch the siren. Longer pauses are
// real pauses.
constexpr std::int64_t kBackToBackSlackUs = 55'000;
// Virtual consoles are ttys with major 4 and minors 1 to 63; the rest of major 4
// are serial lines.
constexpr unsigned kVirtualConsoleMajor = 4;
constexpr unsigned kLastVirtualConsoleMinor = 63;

class SilentTone final : public ToneOutput {
 public:
  void Start(int, std::int64_t, std::int64_t) override {}
  void Stop() override {}
};

class ConsoleSpeaker final : public ToneOutput {
 public:
  bool Open(int fd) {
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
    const unsigned minor_number = minor(status.st_rdev);
    if (major(status.st_rdev) != kVirtualConsoleMajor || minor_number < 1 ||
        minor_number > kLastVirtualConsoleMinor) {
      return false;
    }
    // The kernel lets only the console's own session (or a privileged user)
    // sound its speaker; silencing it is the harmless way to ask.
    if (::ioctl(fd, KIOCSOUND, 0) != 0) return false;
    fd_ = fd;
    return true;
  }

  void Start(int hertz, std::int64_t, std::int64_t duration_us) override {
    if (hertz <= 0) return;
    std::int64_t millis = (duration_us + kSpeakerMarginUs + 999) / 1000;
    if (millis > 0xFFFF) millis = 0xFFFF;
    const unsigned long divisor = static_cast<unsigned long>(kPcTimerHertz / static_cast<unsigned>(hertz)) & 0xFFFF;
    ::ioctl(fd_, KDMKTONE, (static_cast<unsigned long>(millis) << 16) | divisor);
  }

  void Stop() override { ::ioctl(fd_, KIOCSOUND, 0); }

 private:
  int fd_ = -1;
};

SilentTone silent_tone;
ConsoleSpeaker console_speaker;

}  // namespace

ToneOutput& SilentToneOutput() { return silent_tone; }

ToneOutput* OpenConsoleSpeaker(int fd) { return console_speaker.Open(fd) ? &console_speaker : nullptr; }

ToneOutput& ChooseToneOutput(int terminal_fd) {
  if (ToneOutput* speaker = OpenConsoleSpeaker(terminal_fd)) return *speaker;
  if (ToneOutput* card = OpenSoundCard()) return *card;
  return SilentToneOutput();
}

void ToneSchedule::Play(ToneOutput& output, int hertz, std::int64_t duration_us,
                        WaitCancelled cancelled) {
  const std::int64_t now_us = MonotonicMicros();
  const std::int64_t start_us = StartFor(now_us);
  if (now_us < start_us && !SleepUntil(start_us, cancelled)) return;
  Start(output, hertz, start_us, duration_us);
}

std::int64_t ToneSchedule::StartFor(std::int64_t now_us) const {
  // Back to back however late the wake-up was, and for a caller held up a moment.
  return now_us - end_us_ < kBackToBackSlackUs ? end_us_ : now_us;
}

void ToneSchedule::Start(ToneOutput& output, int hertz, std::int64_t start_us,
                         std::int64_t duration_us) {
  end_us_ = start_us + (duration_us > 0 ? duration_us : 0);
  output.Start(hertz, start_us, duration_us);
}

bool ToneSchedule::WaitForEnd(WaitCancelled cancelled) {
  if (MonotonicMicros() >= end_us_) return true;
  return SleepUntil(end_us_, cancelled);
}

}  // namespace platform
