// The WAV reader and tone finder against recordings written here: two bell tones
// of 750 Hz, 121 ms each, 100 ms apart, behind 50 ms of silence, in the shapes
// the recorders write (stereo or mono, a chunk before the data, a header whose
// data size is still 0 because the recorder is still writing).
#include "tests/support/wav_sound.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/program_file.h"

namespace {

constexpr int kRate = 44100;

// The inverse of the reader's byte order, lowest byte first: 5 in four bytes is 05 00 00 00.
std::string Little(std::uint32_t value, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

std::vector<std::int16_t> TwoBells() {
  std::vector<std::int16_t> samples;
  const auto silence = [&](int ms) { samples.insert(samples.end(), kRate * ms / 1000, 0); };
  const auto tone = [&](int ms) {
    double phase = 0;
    for (int i = 0; i < kRate * ms / 1000; ++i) {
      // The phase counts periods, and its fraction picks the half: high below 0.5, low above. A
      // period is 58.8 samples, so the half periods come out 29 or 30 samples long.
      phase += 750.0 / kRate;
      samples.push_back(phase - static_cast<int>(phase) < 0.5 ? 8000 : -8000);
    }
  };
  silence(50);
  tone(121);
  silence(100);
  tone(121);
  return samples;
}

struct Shape {
  const char* name;
  int channels;
  bool chunk_before_data;
  bool size_still_zero;
};

// Every channel gets the same sample, so a stereo recording sums to twice the mono level.
std::string Wav(const Shape& shape, const std::vector<std::int16_t>& samples) {
  std::string data;
  for (const std::int16_t sample : samples) {
    for (int c = 0; c < shape.channels; ++c) data += Little(static_cast<std::uint16_t>(sample), 2);
  }
  const int frame = 2 * shape.channels;
  std::string chunks = "fmt " + Little(16, 4) + Little(1, 2) + Little(shape.channels, 2) + Little(kRate, 4) +
                       Little(kRate * frame, 4) + Little(frame, 2) + Little(16, 2);
  // The size says 5 while six bytes follow, so a reader that ignores the padding misses the data
  // chunk. The zero is added as a char because one inside the literal would end it.
  if (shape.chunk_before_data) chunks += "LIST" + Little(5, 4) + "INFOx" + '\0';  // odd size, padded
  // Just the size field is zeroed; the samples still follow it.
  chunks += "data" + Little(shape.size_still_zero ? 0 : static_cast<std::uint32_t>(data.size()), 4) + data;
  return "RIFF" + Little(static_cast<std::uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks;
}

TEST(WavSound, FindsBothBellsWithTheirPitchInEveryShapeOfRecording) {
  const Shape shapes[] = {
      {"stereo", 2, false, false},
      {"mono", 1, false, false},
      {"a chunk before the data", 2, true, false},
      {"data size still 0", 2, false, true},
  };
  const testing_support::TemporaryDirectory scratch("tgw-wav-");
  ASSERT_FALSE(scratch.Path().empty());
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const std::string path = scratch.Path() + "/bells.wav";
    ASSERT_TRUE(testing_support::WriteWholeFile(path, Wav(shape, TwoBells())));
    testing_support::Sound sound;
    std::string error;
    ASSERT_TRUE(testing_support::ReadWav(path, sound, error)) << error;
    EXPECT_EQ(sound.rate, kRate);
    // One sample per frame whatever the channels: 2205 + 5336 + 4410 + 5336 = 17287.
    EXPECT_EQ(sound.samples.size(), TwoBells().size());

    const std::vector<testing_support::Tone> tones = testing_support::Tones(sound);
    ASSERT_EQ(tones.size(), 2u);
    // The second bell starts after 50 + 121 + 100 ms.
    const double starts_ms[] = {50, 271};
    for (std::size_t i = 0; i < tones.size(); ++i) {
      EXPECT_NEAR(tones[i].start_ms, starts_ms[i], 2) << "tone " << i;
      EXPECT_NEAR(tones[i].length_ms, 121, 2) << "tone " << i;
      EXPECT_NEAR(tones[i].mean_hz, 750, 3) << "tone " << i;
      // The extremes get a wider tolerance than the mean, since a crossing falls on a whole sample
      // and that weighs more over 20 ms than over 121.
      EXPECT_GE(tones[i].lowest_hz, 740) << "tone " << i;
      EXPECT_LE(tones[i].highest_hz, 760) << "tone " << i;
    }
    // The 30 ms gap is shorter than the 100 ms pause, so the bells stay apart. Within a bell each
    // 44-sample window holds a crossing and so swings.
    const std::vector<testing_support::Burst> bursts = testing_support::Bursts(sound, 0.03);
    ASSERT_EQ(bursts.size(), 2u);
    // The burst begins on a window edge, slightly before the bell. That silence lies at the
    // middle, which counts as high, and the bell starts high, so it adds no crossing.
    EXPECT_NEAR(testing_support::PitchBetween(sound, bursts[1].start_s, bursts[1].end_s), 750, 3);
  }
}

}  // namespace
