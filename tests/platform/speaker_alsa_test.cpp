// Tones through the sound library, captured by its own file plugin: the pitch and
// length of every tone are read back from the samples.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/linux/speaker.h"
#include "tests/support/sound_capture.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSampleRate = 48'000;

struct ToneCase {
  int hertz;
  std::int64_t duration_us;
};

// A PCM that writes what it is given to a file and plays it nowhere.
class CapturedSoundCard : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tgw-capture-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    capture_ = directory_ / "out.raw";
    const fs::path config = directory_ / "asound.conf";
    testing_support::WriteCaptureConfig(config, capture_);
    testing_support::UseCaptureConfig(config);
  }
  void TearDown() override { fs::remove_all(directory_); }

  std::vector<std::int16_t> Captured() const { return testing_support::ReadCapturedSamples(capture_); }

  fs::path directory_;
  fs::path capture_;
};

// Frequency from the sign changes of a square wave: two per period.
double FrequencyOf(const std::int16_t* samples, std::size_t count) {
  int changes = 0;
  for (std::size_t i = 1; i < count; ++i) changes += (samples[i] < 0) != (samples[i - 1] < 0);
  return changes / 2.0 / (static_cast<double>(count) / kSampleRate);
}

TEST_F(CapturedSoundCard, PlaysEachToneAtItsPitchForItsLength) {
  const ToneCase kTones[] = {{440, 150'000}, {880, 100'000}, {1320, 80'000}};
  platform::ToneOutput* card = platform::OpenSoundCard();
  ASSERT_NE(card, nullptr);
  platform::ToneSchedule schedule;
  for (const ToneCase& tone : kTones) schedule.Play(*card, tone.hertz, tone.duration_us, nullptr);
  ASSERT_TRUE(schedule.WaitForEnd(nullptr));
  card->Stop();

  const std::vector<std::int16_t> samples = Captured();
  std::size_t first = 0;
  while (first < samples.size() && samples[first] == 0) ++first;
  std::size_t end = samples.size();
  while (end > first && samples[end - 1] == 0) --end;
  std::size_t expected_total = 0;
  for (const ToneCase& tone : kTones) expected_total += static_cast<std::size_t>(tone.duration_us * kSampleRate / 1'000'000);
  EXPECT_EQ(end - first, expected_total) << "samples from the first tone's start to the last one's end";

  std::size_t at = first;
  for (const ToneCase& tone : kTones) {
    const std::size_t count = static_cast<std::size_t>(tone.duration_us * kSampleRate / 1'000'000);
    ASSERT_LE(at + count, samples.size());
    EXPECT_NEAR(FrequencyOf(&samples[at], count), tone.hertz, tone.hertz * 0.02) << tone.hertz << " Hz";
    for (std::size_t i = at; i < at + count; ++i) {
      ASSERT_NE(samples[i], 0) << "silence inside the " << tone.hertz << " Hz tone";
    }
    at += count;
  }
}

// A PCM that is not there is given up at once and without a word on standard
// error, which is where the lock screen is.
TEST_F(CapturedSoundCard, AMissingPcmFailsQuietly) {
  setenv("TGWGUARD_PCM", "tgw_no_such_pcm", 1);
  std::fflush(stderr);
  const int saved_stderr = dup(STDERR_FILENO);
  FILE* errors = std::tmpfile();
  dup2(fileno(errors), STDERR_FILENO);
  platform::ToneOutput* card = platform::OpenSoundCard();
  dup2(saved_stderr, STDERR_FILENO);
  close(saved_stderr);
  EXPECT_EQ(card, nullptr);
  std::fseek(errors, 0, SEEK_END);
  EXPECT_EQ(std::ftell(errors), 0) << "the sound library printed on standard error";
  std::fclose(errors);
}

}  // namespace
