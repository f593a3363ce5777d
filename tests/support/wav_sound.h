// What a recording of the PC speaker heard (DOSBox's capture, QEMU's WAV audio,
// the sound library's file plugin): the samples read back, and the stretches in
// which the speaker sounded, each with its pitch from zero crossings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct Sound {
  int rate = 0;                       // samples per second
  int channels = 1;                   // summed into each sample
  std::vector<std::int32_t> samples;  // mono: the channels summed
};

// False (with `error`) unless it is 16-bit PCM. A data chunk whose size is still
// 0 is one whose writer has not finished yet: it runs to the end of the file.
bool ReadWav(const std::string& path, Sound& sound, std::string& error);
// A capture still being written, whose header does not give its length yet: the
// 16-bit stereo samples behind the 44-byte header, as far as they have come.
Sound ReadGrowingWav(const std::string& path, int rate);

struct Burst {
  double start_s = 0;
  double end_s = 0;
  double Length() const { return end_s - start_s; }
};

// Stretches where the signal swings, apart from silences longer than `gap_s`.
std::vector<Burst> Bursts(const Sound& sound, double gap_s);

// Pitch between two times from the zero crossings around the signal's middle.
double PitchBetween(const Sound& sound, double from_s, double to_s);
// The same over the samples [from, to).
double PitchOver(const Sound& sound, std::size_t from, std::size_t to);

// A tone as a run of crossings of the middle, apart from the next by a pause of
// more than 30 ms; its pitch overall and the lowest and highest over 20 ms.
struct Tone {
  double start_ms = 0;
  double length_ms = 0;
  double mean_hz = 0;
  double lowest_hz = 0;
  double highest_hz = 0;
};
std::vector<Tone> Tones(const Sound& sound);

}  // namespace testing_support
