// What DOSBox's sound capture heard: its WAV file read back, and the stretches
// in which the PC speaker sounded, each with its pitch from zero crossings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct Sound {
  int rate = 0;                      // samples per second
  std::vector<std::int32_t> samples;  // mono: the channels summed
};

// False (with `error`) unless it is 16-bit PCM.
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

}  // namespace testing_support
