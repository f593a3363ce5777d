// Tones through the sound card: a square wave like the PC speaker's, written as
// a continuous stream that follows the tone schedule sample for sample.
#include <alsa/asoundlib.h>
#include <signal.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

#include "platform/linux/speaker.h"

namespace platform {
namespace {

constexpr unsigned kSampleRate = 48'000;
constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int16_t kAmplitude = 6'000;  // a square wave is loud; about a fifth of full scale
// Silence ahead of the first tone of a run, so the card always has this much
// queued while we sleep until the next tone is due.
constexpr std::int64_t kLeadUs = 60'000;
// What the card may hold: the lead, the tone being written and room to spare.
constexpr unsigned kBufferUs = 150'000;
// A pause in the schedule longer than this lets the queue run dry; the stream is
// started afresh instead.
constexpr std::int64_t kLongestFilledGapUs = kLeadUs / 2;
// How long a write may wait for room before the rest of the tone is given up.
constexpr int kRoomWaitMs = 200;
constexpr snd_pcm_uframes_t kChunkFrames = 512;

// The library reports every failed lookup on standard error, which is our screen.
void IgnoreLibraryError(const char*, int, const char*, int, const char*, ...) {}

std::int64_t FramesIn(std::int64_t micros) {
  return micros * static_cast<std::int64_t>(kSampleRate) / kMicrosPerSecond;
}

std::int64_t MicrosOf(std::int64_t frames) {
  return frames * kMicrosPerSecond / static_cast<std::int64_t>(kSampleRate);
}

class SoundCardTone final : public ToneOutput {
 public:
  bool Open(const char* name) {
    snd_lib_error_set_handler(IgnoreLibraryError);
    // Threads the library starts (a sound server's client) take no signals, so
    // every signal reaches the thread that waits for it.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    // Non-blocking, so a card that is busy or missing fails at once.
    const int opened = snd_pcm_open(&pcm_, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (opened < 0) {
      pcm_ = nullptr;
      return false;
    }
    if (snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kSampleRate,
                           1, kBufferUs) < 0 ||
        !StartAtFirstFrame()) {
      Close();
      return false;
    }
    return true;
  }

  void Start(int hertz, std::int64_t start_us, std::int64_t duration_us) override {
    if (pcm_ == nullptr) return;
    const std::int64_t stream_end_us = origin_us_ + MicrosOf(written_);
    if (!running_ || start_us - stream_end_us > kLongestFilledGapUs) {
      Restart(start_us);
    } else if (start_us > stream_end_us) {
      WriteWave(0, FramesIn(start_us - origin_us_) - written_);  // a short pause in the schedule
    }
    WriteWave(hertz, FramesIn(start_us + duration_us - origin_us_) - written_);
  }

  void Stop() override { Close(); }

 private:
  // Playback begins with the first frame written, not once the buffer is full.
  bool StartAtFirstFrame() {
    snd_pcm_sw_params_t* params = nullptr;
    snd_pcm_sw_params_alloca(&params);
    return snd_pcm_sw_params_current(pcm_, params) >= 0 &&
           snd_pcm_sw_params_set_start_threshold(pcm_, params, 1) >= 0 &&
           snd_pcm_sw_params(pcm_, params) >= 0;
  }

  void Restart(std::int64_t start_us) {
    snd_pcm_drop(pcm_);
    if (snd_pcm_prepare(pcm_) < 0) {
      Close();
      return;
    }
    running_ = true;
    origin_us_ = start_us;
    written_ = 0;
    phase_ = 0;
    WriteWave(0, FramesIn(kLeadUs));
    written_ = 0;  // the lead is not part of the schedule's time line
  }

  // Writes `frames` of a square wave at `hertz` (0: silence), continuing its phase.
  void WriteWave(int hertz, std::int64_t frames) {
    std::int16_t chunk[kChunkFrames];
    const double step = static_cast<double>(hertz) / kSampleRate;
    while (frames > 0 && pcm_ != nullptr && running_) {
      const snd_pcm_uframes_t count =
          frames < static_cast<std::int64_t>(kChunkFrames) ? static_cast<snd_pcm_uframes_t>(frames) : kChunkFrames;
      for (snd_pcm_uframes_t i = 0; i < count; ++i) {
        chunk[i] = hertz <= 0 ? 0 : (phase_ < 0.5 ? kAmplitude : static_cast<std::int16_t>(-kAmplitude));
        phase_ += step;
        if (phase_ >= 1.0) phase_ -= 1.0;
      }
      if (!WriteFrames(chunk, count)) running_ = false;
      written_ += static_cast<std::int64_t>(count);
      frames -= static_cast<std::int64_t>(count);
    }
  }

  // False when the card will not take them; the next tone starts the stream afresh.
  bool WriteFrames(const std::int16_t* frames, snd_pcm_uframes_t count) {
    while (count > 0) {
      const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, frames, count);
      if (written == -EAGAIN) {
        if (snd_pcm_wait(pcm_, kRoomWaitMs) <= 0) return false;
        continue;
      }
      if (written < 0) {
        // An underrun only delays the sound; anything else loses this tone.
        if (snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0) return false;
        continue;
      }
      frames += written;
      count -= static_cast<snd_pcm_uframes_t>(written);
    }
    return true;
  }

  void Close() {
    if (pcm_ == nullptr) return;
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    running_ = false;
  }

  snd_pcm_t* pcm_ = nullptr;
  bool running_ = false;
  std::int64_t origin_us_ = 0;  // monotonic time of the first frame after the lead
  std::int64_t written_ = 0;    // frames written since then
  double phase_ = 0;            // of the square wave, in cycles
};

SoundCardTone sound_card;

}  // namespace

ToneOutput* OpenSoundCard() {
  const char* name = std::getenv("TGWGUARD_PCM");
  if (name == nullptr || *name == 0) name = "default";
  return sound_card.Open(name) ? &sound_card : nullptr;
}

}  // namespace platform
