/*
 * Turns recorded samples into times and pitches. The two readers sum the channels of each frame
 * into one sample, so the analysis works on mono. Bursts looks at loudness in fixed windows,
 * PitchOver counts crossings between two given samples, and Tones finds the stretches and their
 * pitch from crossings alone. Levels therefore apply to the summed signal, and both pitch paths
 * share HertzOfCrossings.
 */
#include "tests/support/wav_sound.h"

#include <algorithm>
#include <cstring>

#include "tests/support/program_file.h"

namespace testing_support {

namespace {

// Starts at the highest byte and shifts down to the lowest: 44 AC 00 00 gives AC44h, or 44100. The
// caller must make sure that `count` bytes exist at `at`.
std::uint32_t Little(const std::string& bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// A window of 1 ms: the speaker sounds in it when the samples swing by more than
// a small part of the full range.
constexpr double kWindowS = 0.001;
// Measured on the summed samples, so two equal channels reach it at half the swing each.
constexpr std::int32_t kSwing = 2000;

// Half a period per crossing, counted between the first and the last, `span`
// apart in a unit of which a second has `per_second`.
double HertzOfCrossings(std::size_t crossings, double span, double per_second) {
  // Crossings enclose one interval fewer than their number: 4 crossings over 2 ms are 3 half
  // periods, 3 * 1000 / 2 / 2 = 750 Hz. Needs at least one crossing and a span above 0.
  return static_cast<double>(crossings - 1) * per_second / 2 / span;
}

}  // namespace

bool ReadWav(const std::string& path, Sound& sound, std::string& error) {
  const std::string bytes = testing_support::ReadWholeFile(path);
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    error = "not a WAV file: " + path;
    return false;
  }
  int channels = 0;
  int bits = 0;
  // Walks the chunks behind the 12-byte RIFF header, each a four-letter id, a size and its bytes.
  // The format must come before the data, as `bits` is still 0 otherwise and the data is refused.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    std::size_t size = Little(bytes, at + 4, 4);
    if (id == "fmt ") {
      sound.channels = channels = static_cast<int>(Little(bytes, at + 10, 2));
      sound.rate = static_cast<int>(Little(bytes, at + 12, 4));
      bits = static_cast<int>(Little(bytes, at + 22, 2));
    } else if (id == "data") {
      if (bits != 16 || channels < 1 || sound.rate <= 0) {
        error = "not 16-bit PCM";
        return false;
      }
      // The file's size is more than can follow, and the next line cuts it to what does. The same
      // cut handles a header that promises more than was written.
      if (size == 0) size = bytes.size();
      size = std::min(size, bytes.size() - at - 8);
      const std::size_t frames = size / (2 * channels);
      sound.samples.resize(frames);
      for (std::size_t f = 0; f < frames; ++f) {
        std::int32_t sum = 0;
        for (int c = 0; c < channels; ++c) {
          // The cast to 16 bits brings the sign back before the sum: FFFFh counts as -1, not
          // 65535.
          sum += static_cast<std::int16_t>(Little(bytes, at + 8 + (f * channels + c) * 2, 2));
        }
        sound.samples[f] = sum;
      }
      return true;
    }
    // Chunks are padded to an even length that the size leaves out: size 5 moves on by 8 + 5 + 1 =
    // 14 bytes.
    at += 8 + size + (size & 1);
  }
  error = "no data in " + path;
  return false;
}

Sound ReadGrowingWav(const std::string& path, int rate) {
  const std::string bytes = testing_support::ReadWholeFile(path);
  Sound sound;
  sound.rate = rate;
  sound.channels = 2;
  // A last frame of which fewer than 4 bytes have arrived is left for a later read.
  for (std::size_t at = 44; at + 4 <= bytes.size(); at += 4) {
    sound.samples.push_back(static_cast<std::int16_t>(Little(bytes, at, 2)) +
                            static_cast<std::int16_t>(Little(bytes, at + 2, 2)));
  }
  return sound;
}

std::vector<Burst> Bursts(const Sound& sound, double gap_s) {
  std::vector<Burst> bursts;
  const auto window = static_cast<std::size_t>(sound.rate * kWindowS);
  // Below 1000 samples a second the window rounds to nothing, and the loop would not advance. At
  // 44100 it is 44 samples.
  if (window == 0) return bursts;
  for (std::size_t start = 0; start + window <= sound.samples.size(); start += window) {
    const auto [low, high] = std::minmax_element(sound.samples.begin() + start, sound.samples.begin() + start + window);
    if (*high - *low < kSwing) continue;
    const double from = static_cast<double>(start) / sound.rate;
    const double to = static_cast<double>(start + window) / sound.rate;
    // A loud window extends the last burst if the quiet before it is at most `gap_s`, so burst
    // edges lie on window edges.
    if (!bursts.empty() && from - bursts.back().end_s <= gap_s) {
      bursts.back().end_s = to;
    } else {
      bursts.push_back({from, to});
    }
  }
  return bursts;
}

double PitchBetween(const Sound& sound, double from_s, double to_s) {
  const auto from = static_cast<std::size_t>(std::max(0.0, from_s) * sound.rate);
  return PitchOver(sound, from, static_cast<std::size_t>(std::max(0.0, to_s) * sound.rate));
}

double PitchOver(const Sound& sound, std::size_t from, std::size_t to) {
  to = std::min(sound.samples.size(), to);
  // Also catches a range that is reversed or lies past the end, before the iterators are formed.
  if (to <= from + 2) return 0;
  const auto [low, high] = std::minmax_element(sound.samples.begin() + from, sound.samples.begin() + to);
  // Taken from the extremes, so a constant offset in the recording does not matter; 64 bits keep
  // the sum from overflowing.
  const std::int64_t middle = (static_cast<std::int64_t>(*low) + *high) / 2;
  std::size_t crossings = 0;
  std::size_t first = 0;
  std::size_t last = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    const bool was = sound.samples[i - 1] >= middle;
    const bool is = sound.samples[i] >= middle;
    if (was != is) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  // Three crossings are at least two samples apart, so the division below has a span above 0.
  if (crossings < 3) return 0;
  return HertzOfCrossings(crossings, static_cast<double>(last - first) / sound.rate, 1);
}

std::vector<Tone> Tones(const Sound& sound) {
  constexpr double kGapMs = 30;
  constexpr double kWindowMs = 20;
  // Crossings of the middle, with a margin against the noise around it.
  const std::int32_t margin = 1000 * sound.channels;
  std::vector<double> crossings_ms;
  int side = 0;
  for (std::size_t index = 0; index < sound.samples.size(); ++index) {
    const std::int32_t sample = sound.samples[index];
    const int now = sample > margin ? 1 : sample < -margin ? -1 : 0;
    // Samples within the margin leave `side` alone, so noise around the middle adds no crossings.
    // The first sample outside it sets the side without counting, which puts the start of a first
    // tone half a period late, 0.67 ms at 750 Hz.
    if (now != 0 && now != side) {
      if (side != 0) crossings_ms.push_back(1000.0 * static_cast<double>(index) / sound.rate);
      side = now;
    }
  }
  std::vector<Tone> tones;
  std::size_t begin = 0;
  while (begin < crossings_ms.size()) {
    std::size_t end = begin + 1;
    while (end < crossings_ms.size() && crossings_ms[end] - crossings_ms[end - 1] <= kGapMs) ++end;
    Tone tone{crossings_ms[begin], crossings_ms[end - 1] - crossings_ms[begin]};
    if (end - begin >= 4 && tone.length_ms > 0) {
      tone.mean_hz = HertzOfCrossings(end - begin, tone.length_ms, 1000);
      tone.lowest_hz = 1e9;
      // Cuts the tone into windows of under 20 ms, each starting at a crossing. The one that
      // reaches the tone's end is left out of the extremes, as it may be cut short.
      for (std::size_t w = begin; w < end;) {
        std::size_t w_end = w;
        while (w_end < end && crossings_ms[w_end] - crossings_ms[w] < kWindowMs) ++w_end;
        if (w_end - w >= 3 && w_end < end) {
          const double hertz = HertzOfCrossings(w_end - w, crossings_ms[w_end - 1] - crossings_ms[w], 1000);
          tone.lowest_hz = std::min(tone.lowest_hz, hertz);
          tone.highest_hz = std::max(tone.highest_hz, hertz);
        }
        w = w_end;
      }
      // No window counted, so the 1e9 starting value gives way to the mean.
      if (tone.highest_hz == 0) tone.lowest_hz = tone.highest_hz = tone.mean_hz;
      tones.push_back(tone);
    }
    begin = end;
  }
  return tones;
}

}  // namespace testing_support
