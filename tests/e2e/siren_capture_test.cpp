// The halt's siren as the sound card receives it: the real program, locked out by
// four wrong entries under a pseudo-terminal, plays into the sound library's file
// plugin, and the pitch of each tone and the length of the sweep are read back.
#include <signal.h>

#include <gtest/gtest.h>

#include "tests/support/program_file.h"
#include "tests/support/pty_program.h"
#include "tests/support/sound_capture.h"
#include "tests/support/wav_sound.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kSampleRate = testing_support::kCaptureSampleRate;
constexpr int kLeadInSamples = kSampleRate * 60 / 1000;  // silence before the first tone
constexpr int kSweepTones = 370;
// 0.3 ticks of the PC timer (65536 periods of 1.193182 MHz), in samples.
constexpr double kToneSamples = 0.3 * 65536.0 / 1'193'182.0 * kSampleRate;

// The program on a pseudo-terminal of the test's own, playing into the capture.
testing_support::PtyLaunch CaptureLaunch(const fs::path& program, const fs::path& alsa_config) {
  testing_support::PtyLaunch launch;
  launch.command = {program.string()};
  launch.environment = testing_support::CaptureEnvironment(alsa_config);
  return launch;
}

TEST(SirenCapture, OneSweepRisesFrom140To880AndFallsBackTo143In370Tones) {
  const testing_support::TemporaryDirectory scratch("tgw-siren-");
  ASSERT_FALSE(scratch.Path().empty());
  const fs::path directory = scratch.Path();
  const fs::path program = directory / "tgwguard";
  const fs::path capture = directory / "siren.raw";
  const fs::path config = directory / "asound.conf";
  testing_support::CopyBuiltProgram(program);
  testing_support::WriteCaptureConfig(config, capture);

  {  // first start: set the password
    testing_support::PtyProgram setup(CaptureLaunch(program, config));
    ASSERT_TRUE(setup.WaitForText("New Password:")) << setup.Transcript();
    setup.Type("abc\r");
    ASSERT_TRUE(setup.WaitForText("Verify Password:")) << setup.Transcript();
    setup.Type("abc\r");
    const auto ending = setup.WaitForEnd();
    ASSERT_TRUE(ending) << "first setup did not end: " << setup.Transcript();
    ASSERT_EQ(ending->ShellStatus(), 0) << ending->Describe() << setup.Transcript();
  }

  testing_support::PtyProgram lock(CaptureLaunch(program, config));
  ASSERT_TRUE(lock.WaitForText("Version 1.00")) << lock.Transcript();
  // Each entry once the one before was judged wrong: its bell has come.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const std::size_t mark = lock.OutputSize();
    lock.Type("wrong\r");
    ASSERT_TRUE(lock.WaitForBytes("\a", mark)) << "attempt " << attempt << ": " << lock.Transcript();
  }
  ASSERT_TRUE(lock.WaitForText("Reboot System.")) << lock.Transcript();
  // A whole sweep and the start of the next one, however slow this machine is.
  const std::size_t wanted = kLeadInSamples + static_cast<std::size_t>(kSweepTones * kToneSamples) + 4000;
  const auto captured_enough = [&](const std::string&) {
    std::error_code ignored;
    return fs::exists(capture, ignored) && fs::file_size(capture, ignored) / 2 >= wanted;
  };
  lock.WaitFor(captured_enough, 60s);  // what came is judged below
  lock.Signal(SIGKILL);
  ASSERT_TRUE(lock.WaitForEnd());

  const std::vector<std::int16_t> samples = testing_support::ReadCapturedSamples(capture);
  ASSERT_GE(samples.size(), wanted);
  std::size_t first = 0;  // the sweep starts with the first sound after the lead-in
  while (first < samples.size() && samples[first] == 0) ++first;
  ASSERT_GE(first, static_cast<std::size_t>(kLeadInSamples) - 1);
  auto tone_start = [&](int tone) { return first + static_cast<std::size_t>(tone * kToneSamples + 0.5); };
  const testing_support::Sound sound{kSampleRate, 1, {samples.begin(), samples.end()}};

  struct Probe {
    int tone;
    double hertz;
  };
  const Probe probes[] = {{0, 140}, {1, 144}, {kSweepTones / 2, 880}, {kSweepTones - 1, 143}, {kSweepTones, 140}};
  for (const Probe& probe : probes) {
    const double pitch = testing_support::PitchOver(sound, tone_start(probe.tone), tone_start(probe.tone + 1));
    EXPECT_NEAR(pitch, probe.hertz, probe.hertz * 0.03) << "tone " << probe.tone;
  }
  // Back to back: the sound never pauses from the first tone to the next sweep.
  std::size_t longest_silence = 0;
  for (std::size_t i = first, run = 0; i < tone_start(kSweepTones + 1); ++i) {
    run = samples[i] == 0 ? run + 1 : 0;
    longest_silence = std::max(longest_silence, run);
  }
  EXPECT_LT(longest_silence, 10u);
}

}  // namespace
