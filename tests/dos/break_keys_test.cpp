// The break keys in DOSBox: each trapped one rings the bell twice, adds nothing to
// the entry and stops nothing; keys typed after a flood of refused ones all count;
// the halt's siren sweeps from 140 Hz to 880 Hz and back, and no key ends it.
// Sound from DOSBox's own capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "tests/dos/dos_steps.h"
#include "tests/support/wav_sound.h"

namespace dos_tests {
namespace {

using testing_support::Burst;
using testing_support::Bursts;
using testing_support::PitchBetween;
using testing_support::ReadWav;
using testing_support::Sound;

// Long enough for a character between each two break keys below.
constexpr char kPassword[] = "Secret7Padlock";
// Apart from the bell's own sound, a silence this long parts two bells.
constexpr double kBellGapS = 0.02;
// Two bells and the pause between them are over this long after the first began.
constexpr double kBellsOverS = 1.2;
// How long a key is held down with the field full: well beyond the keyboard's
// delay before it repeats.
constexpr double kHeldS = 6.0;
// The BIOS's buffer and the emulated keyboard's hold about 50 keys; the lock reads
// them as they come and merges their bells: well within this.
constexpr auto kListeningAgainWithin = 25s;

struct BreakKey {
  const char* name;
  std::vector<const char*> keys;  // as xdotool names them, pressed one after the other
  std::size_t bells;
};

// Ctrl+C, Ctrl+Break as the 84-key keyboard sends it (Ctrl+Scroll Lock), and
// Ctrl with Page Up of the cursor block are trapped: two bells. With Num Lock on,
// Ctrl+C is not: the entry gets 03h and answers it with its one bell. Page Up is
// trapped only from the cursor block, with Ctrl the only modifier and both locks
// off: the keypad's Page Up, Shift with it, or a lock on make a key without a
// character, one bell. The 101-key keyboard's Ctrl+Break matches no trap and, the
// break check off, does nothing at all.
const BreakKey kBreakKeys[] = {
    {"Ctrl+C", {"ctrl+c"}, 2},
    {"Ctrl+Scroll Lock", {"ctrl+Scroll_Lock"}, 2},
    {"Ctrl+Page Up", {"ctrl+Prior"}, 2},
    {"Ctrl+C with Num Lock on", {"Num_Lock", "ctrl+c", "Num_Lock"}, 1},
    {"Ctrl with the keypad's Page Up", {"ctrl+KP_Prior"}, 1},
    {"Ctrl+Shift+Page Up", {"ctrl+shift+Prior"}, 1},
    {"Ctrl+Page Up with Caps Lock on", {"Caps_Lock", "ctrl+Prior", "Caps_Lock"}, 1},
    {"Ctrl+Page Up with Num Lock on", {"Num_Lock", "ctrl+Prior", "Num_Lock"}, 1},
    {"Ctrl+Page Up again, both locks off", {"ctrl+Prior"}, 2},
    {"Ctrl+Break of a 101-key keyboard", {"ctrl+Pause"}, 0},
};

// Set up, then locked, as a boot would find it.
class DosBoxLocked : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dosbox_.Start()) << dosbox_.Error();
    FirstSetup(dosbox_, kPassword, kPassword);
    int status = -1;
    ASSERT_TRUE(dosbox_.WaitForStatus(status, 0)) << dosbox_.LastScreen().Describe();
    ASSERT_EQ(status, 0);
    WaitForLock(dosbox_);
  }

  std::vector<Burst> CapturedBursts(const std::string& wav) {
    Sound sound;
    std::string why;
    EXPECT_TRUE(ReadWav(wav, sound, why)) << why;
    return Bursts(sound, kBellGapS);
  }

  DosBoxSession dosbox_{{"TGWGUARD.EXE", "TGWGUARD.EXE"}};
};

TEST_F(DosBoxLocked, BreakKeysRingTwiceAddNothingAndNeverStopTheEntry) {
  const std::string password = kPassword;
  ASSERT_GT(password.size(), std::size(kBreakKeys));
  // The lock's own bell, rung as it paints, first: a capture that never opens
  // means it had ended before the capture was asked for.
  if (dosbox_.StartSoundCapture()) {
    ASSERT_TRUE(dosbox_.WaitForCapturedSound(20s));
    std::string wav;
    ASSERT_TRUE(dosbox_.StopSoundCapture(wav));
  }
  int typed = 0;
  ASSERT_TRUE(dosbox_.TypeIntoField(password.substr(0, 1), kFieldRow, kFieldColumn, typed));
  ++typed;
  for (const BreakKey& key : kBreakKeys) {
    SCOPED_TRACE(key.name);
    ASSERT_TRUE(dosbox_.StartSoundCapture());
    for (const char* name : key.keys) ASSERT_TRUE(dosbox_.Key(name));
    // A bell returns at once: the next character echoes while the bells ring on,
    // and the capture, opened by the first of them, runs until they have ended.
    ASSERT_TRUE(dosbox_.TypeIntoField(password.substr(typed, 1), kFieldRow, kFieldColumn, typed))
        << dosbox_.LastScreen().Describe();
    ++typed;
    if (key.bells > 0) {
      ASSERT_TRUE(dosbox_.WaitForCapturedSeconds(kBellsOverS, 20s));
    }
    std::string wav;
    ASSERT_TRUE(dosbox_.StopSoundCapture(wav));
    const std::vector<Burst> bursts = CapturedBursts(wav);
    EXPECT_EQ(bursts.size(), key.bells) << "each bell heard apart";
    EXPECT_EQ(BlocksInField(dosbox_.LastScreen()), typed);
    EXPECT_FALSE(dosbox_.Ended(1));
  }
  ASSERT_TRUE(dosbox_.TypeEntry(password.substr(typed), kFieldRow, kFieldColumn));
  int status = -1;
  ASSERT_TRUE(dosbox_.WaitForStatus(status, 1)) << dosbox_.LastScreen().Describe();
  EXPECT_EQ(status, 0);
}

// A key held with the field full: each repeat is refused with a bell, but only
// what the BIOS's own buffer (and the keyboard's) holds waits behind them, never
// a buffer of the program's. Soon after the key is released the entry takes keys
// again: Backspace, pressed until one gets through, takes a block away.
TEST_F(DosBoxLocked, AKeyHeldWithTheFieldFullLeavesTheLockListening) {
  ASSERT_TRUE(dosbox_.TypeIntoField(std::string(15, 'x'), kFieldRow, kFieldColumn)) << dosbox_.LastScreen().Describe();
  ASSERT_TRUE(dosbox_.StartSoundCapture());
  ASSERT_TRUE(dosbox_.Hold("x"));
  const bool repeated = dosbox_.WaitForCapturedSeconds(kHeldS, 30s);
  ASSERT_TRUE(dosbox_.Release("x"));
  ASSERT_TRUE(repeated) << "the held key never rang for " << kHeldS << " s";
  // Each press may find the keyboard's buffers full and be lost: pressed again
  // until the field shows it, within the deadline.
  const auto deadline = std::chrono::steady_clock::now() + kListeningAgainWithin;
  bool listening = false;
  while (!listening && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(dosbox_.Key("BackSpace"));
    listening = dosbox_.WaitFor([](const Image&) { return true; }, 1s) && BlocksInField(dosbox_.LastScreen()) < 15;
  }
  std::string wav;
  ASSERT_TRUE(dosbox_.StopSoundCapture(wav));
  const auto deaf_for = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - (deadline - kListeningAgainWithin));
  ASSERT_TRUE(listening) << "the lock is still deaf to keys after " << deaf_for.count() << " ms: "
                         << dosbox_.LastScreen().Describe();
  ASSERT_TRUE(dosbox_.Key("Return"));  // a wrong entry of x's
  WaitForLock(dosbox_);
  ASSERT_TRUE(dosbox_.TypeEntry(kPassword, kFieldRow, kFieldColumn)) << dosbox_.LastScreen().Describe();
  int status = -1;
  ASSERT_TRUE(dosbox_.WaitForStatus(status, 1)) << dosbox_.LastScreen().Describe();
  EXPECT_EQ(status, 0);
}

// The lock reads keys as fast as they come, whatever bells it owes: the keys
// typed at once after a key held with the field full, or after a flood of keys
// it refuses, all reach the entry, and the right password unlocks.
TEST_F(DosBoxLocked, APasswordTypedRightAfterAHeldKeyUnlocks) {
  ASSERT_TRUE(dosbox_.TypeIntoField(std::string(15, 'x'), kFieldRow, kFieldColumn)) << dosbox_.LastScreen().Describe();
  ASSERT_TRUE(dosbox_.StartSoundCapture());
  ASSERT_TRUE(dosbox_.Hold("x"));
  const bool repeated = dosbox_.WaitForCapturedSeconds(kHeldS, 30s);
  ASSERT_TRUE(dosbox_.Release("x"));
  ASSERT_TRUE(repeated) << "the held key never rang for " << kHeldS << " s";
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(dosbox_.Key("BackSpace"));
  ASSERT_TRUE(dosbox_.Type(kPassword));
  ASSERT_TRUE(dosbox_.Key("Return"));
  int status = -1;
  ASSERT_TRUE(dosbox_.WaitForStatus(status, 1)) << dosbox_.LastScreen().Describe();
  EXPECT_EQ(status, 0);
  std::string wav;
  ASSERT_TRUE(dosbox_.StopSoundCapture(wav));
}

TEST_F(DosBoxLocked, APasswordTypedRightAfterAFloodOfRefusedKeysUnlocks) {
  ASSERT_TRUE(dosbox_.Flood("Escape", 150));
  ASSERT_TRUE(dosbox_.Type(kPassword));
  ASSERT_TRUE(dosbox_.Key("Return"));
  int status = -1;
  ASSERT_TRUE(dosbox_.WaitForStatus(status, 1)) << dosbox_.LastScreen().Describe();
  EXPECT_EQ(status, 0);
}

TEST_F(DosBoxLocked, FourWrongEntriesHaltBehindTheSirenThatNoKeyEnds) {
  for (const char* wrong : {"Secret", "Secret77", "Sercet7", "X"}) {
    ASSERT_TRUE(dosbox_.TypeEntry(wrong, kFieldRow, kFieldColumn)) << dosbox_.LastScreen().Describe();
    if (std::string(wrong) != "X") {
      ASSERT_TRUE(dosbox_.WaitFor([&](const Image& shot) { return FieldEmpty(dosbox_.Reader().Read(shot)); }))
          << dosbox_.LastScreen().Describe();
    }
  }
  ASSERT_TRUE(WaitForScreen(dosbox_, expected::kHaltScreen, true));
  ASSERT_TRUE(dosbox_.StartSoundCapture());
  for (const BreakKey& key : kBreakKeys) {
    for (const char* name : key.keys) ASSERT_TRUE(dosbox_.Key(name));
  }
  ASSERT_TRUE(dosbox_.Key("Return"));
  // The keys' bells come between the first sweep's tones; the sweeps after it
  // are the siren alone. Three sweeps and a little.
  ASSERT_TRUE(dosbox_.WaitForCapturedSeconds(21.0, 90s));
  std::string wav;
  ASSERT_TRUE(dosbox_.StopSoundCapture(wav));
  EXPECT_FALSE(dosbox_.Ended(1));
  ASSERT_TRUE(WaitForScreen(dosbox_, expected::kHaltScreen, true));

  Sound sound;
  std::string why;
  ASSERT_TRUE(ReadWav(wav, sound, why)) << why;
  // The pitch every 50 ms; a sweep starts where it is lowest.
  std::vector<double> pitches;
  const double step = 0.05;
  for (double t = 0; t + step <= static_cast<double>(sound.samples.size()) / sound.rate; t += step) {
    pitches.push_back(PitchBetween(sound, t, t + step));
  }
  std::vector<double> lows;  // times of the lowest tones, one per sweep
  for (std::size_t i = 1; i + 1 < pitches.size(); ++i) {
    if (pitches[i] > 0 && pitches[i] < 170 && (lows.empty() || i * step - lows.back() > 3.0)) lows.push_back(i * step);
  }
  ASSERT_GE(lows.size(), 3u);
  const double start_s = lows[lows.size() - 2];
  const double end_s = lows.back();
  // A busy machine makes DOSBox fall behind and stretch its capture, each tone
  // longer and lower alike: held to is what such a stretch keeps. The tones'
  // divisors and lengths themselves are the host's test (speaker_arithmetic_test).
  double highest = 0;
  double peak_s = 0;
  double lowest = 1e9;
  const auto at = [&](double fraction) {
    return pitches[static_cast<std::size_t>((start_s + fraction * (end_s - start_s)) / step)];
  };
  for (std::size_t i = 0; i < pitches.size(); ++i) {
    if (i * step <= start_s || i * step >= end_s || pitches[i] <= 0) continue;
    if (pitches[i] > highest) peak_s = i * step;
    highest = std::max(highest, pitches[i]);
    lowest = std::min(lowest, pitches[i]);
  }
  ASSERT_GT(highest, 0);
  EXPECT_NEAR(highest / lowest, 880.0 / 140.0, 0.5) << highest << " Hz over " << lowest << " Hz";
  // Up to the highest tone halfway through, then down the same way.
  EXPECT_NEAR((peak_s - start_s) / (end_s - start_s), 0.5, 0.05);
  EXPECT_NEAR(at(0.25) / highest, 510.0 / 880.0, 0.08) << "a quarter through, halfway up";
  EXPECT_NEAR(at(0.75) / highest, 510.0 / 880.0, 0.08) << "three quarters through, halfway down";
  // 370 tones of 0.3 ticks, 6.1 s: 5,365 periods of the highest tone.
  EXPECT_NEAR((end_s - start_s) * highest, 370 * 0.3 * 65536 / 1'193'182.0 * 880, 270)
      << (end_s - start_s) << " s at " << highest << " Hz";
}

}  // namespace
}  // namespace dos_tests
