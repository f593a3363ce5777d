#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/screen_image.h"
#include "flows/flows.h"
#include "flows/siren.h"
#include "startup/break_traps.h"
#include "store/verifier.h"
#include "tests/support/expected_screens.h"
#include "tests/flows/screen_checks.h"
#include "tests/support/portable_hash_crypto.h"
#include "tests/support/remembered_halts.h"
#include "tests/support/scripted_device.h"

namespace {

using flows::Outcome;
using testing_support::DeviceEvent;
using testing_support::ExpectedScreen;
using testing_support::Repeated;
using testing_support::ScriptedDevice;

constexpr double kMicrosPerTick = 65536.0 * 1'000'000.0 / 1'193'182.0;
constexpr int kSweepTones = 370;

// Types the script; each '|' is a press of the interrupt key.
void Script(ScriptedDevice& device, std::string_view keys) {
  std::size_t start = 0;
  for (std::size_t bar = keys.find('|'); bar != std::string_view::npos; bar = keys.find('|', start)) {
    device.Type(keys.substr(start, bar - start)).PressTrap(platform::kTrapInterruptKey);
    start = bar + 1;
  }
  device.Type(keys.substr(start));
}

// The lock picture as built in, with the version box drawn over its red box.
ExpectedScreen PictureWithVersionBox() {
  ExpectedScreen expected(0x0F);
  for (int row = 1; row <= console::kRows; ++row) {
    for (int column = 1; column <= console::kColumns; ++column) {
      const std::uint8_t* cell = console::LockScreenImage + 2 * ((row - 1) * console::kColumns + column - 1);
      expected.PutCell(row, column, cell[0], cell[1]);
    }
  }
  static const std::string line19 = Repeated('\xC4', 19);
  static const std::string line25 = Repeated('\xC4', 25);
  expected.Put({{10, 30, line19, 0x48}, {11, 34, "Version 1.00", 0x4A}, {12, 27, line25, 0x49}});
  return expected;
}

class LockTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(store::MakeVerifier("Secret7", verifier_));
  }

  flows::FlowResult Run() { return flows::RunLock(console_, verifier_.View(), halts_); }

  void SetUp() override { console_.SetTrapHandler(&startup::BreakTrapHandler); }

  static store::Verifier verifier_;
  testing_support::RememberedHalts halts_;
  ScriptedDevice device_;
  console::Console console_{device_};
};

store::Verifier LockTest::verifier_;

TEST_F(LockTest, PaintsThePictureWithTheVersionBoxAndWaitsInTheField) {
  EXPECT_EQ(Run().outcome, Outcome::kTerminalLost);  // nobody typed anything

  EXPECT_TRUE(PictureWithVersionBox().Matches(console_.Screen()));
  EXPECT_EQ(device_.last_frame.cursor_row, 16);
  EXPECT_EQ(device_.last_frame.cursor_column, 33);
  EXPECT_EQ(device_.Bells(), 1);
}

TEST_F(LockTest, WithoutRoomForThePictureSaysSoAndStillTakesTheEntry) {
  device_.fits_screen = false;
  device_.Type("secret7");  // no Enter: the screen is looked at mid-entry

  EXPECT_EQ(Run().outcome, Outcome::kTerminalLost);

  const console::TextScreen& screen = console_.Screen();
  EXPECT_EQ(testing_support::RowText(screen, 1, 1, 22), "Unsupported Video Mode");
  EXPECT_TRUE(testing_support::HoldsRuns(screen, {{11, 34, "Version 1.00", 0x4A},
                                                  {16, 33, Repeated('\xDB', 7), 0x09}}));
  EXPECT_EQ(device_.last_frame.cursor_column, 40);
}

// The line is in the colours the program started with, also when it is painted
// again after a wrong entry has left the field's colours set.
TEST_F(LockTest, WithoutRoomForThePictureTheLineKeepsItsColoursAfterAWrongEntry) {
  device_.fits_screen = false;
  device_.Type("secret8\r");
  device_.Type("secret7");

  EXPECT_EQ(Run().outcome, Outcome::kTerminalLost);

  EXPECT_TRUE(testing_support::HoldsRuns(console_.Screen(), {{1, 1, "Unsupported Video Mode", 0x07}}));
  EXPECT_TRUE(testing_support::HoldsRuns(console_.Screen(), {{16, 33, Repeated('\xDB', 7), 0x09}}));
}

struct UnlockCase {
  const char* name;
  std::string_view keys;
  int bells;  // one per painting, one per wrong entry, two per break key

  friend void PrintTo(const UnlockCase& c, std::ostream* out) { *out << c.name; }
};

class LockUnlockTest : public LockTest, public ::testing::WithParamInterface<UnlockCase> {};

TEST_P(LockUnlockTest, TheRightPasswordInAnyCaseClearsTheScreenToBlack) {
  Script(device_, GetParam().keys);

  EXPECT_EQ(Run().outcome, Outcome::kUnlocked);

  EXPECT_EQ(device_.Bells(), GetParam().bells);
  // Cleared in the colour the entry left: light blue on black.
  EXPECT_TRUE(ExpectedScreen(0x09).Matches(console_.Screen()));
}

INSTANTIATE_TEST_SUITE_P(
    Attempts, LockUnlockTest,
    ::testing::Values(UnlockCase{"FirstAttemptUpperCase", "SECRET7\r", 1},
                      UnlockCase{"FourthAttemptAfterThreeWrong", "Secret\r\rSecret77\rsEcReT7\r", 7},
                      UnlockCase{"BreakKeyMidEntryAddsNothing", "Sec|ret7\r", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Stands between the console and the scripted device to reach into the halt:
// after given tones it scribbles on the screen or presses the interrupt key.
class HaltProbe final : public platform::ConsoleDevice {
 public:
  explicit HaltProbe(ScriptedDevice& inner) : inner_(inner) {}

  void Present(const platform::Frame& frame) override { inner_.Present(frame); }
  void Bell() override { inner_.Bell(); }
  void Tone(int hertz, std::int64_t duration_us) override {
    inner_.Tone(hertz, duration_us);
    ++tones_;
    if (tones_ == 1) first_screen = console->Screen();
    if (tones_ == scribble_after_tone) console->StoreCell(5, 5, 'X', 0x4E);
    if (tones_ == trap_after_tone) trap_due_ = true;
  }
  std::size_t ReadInput(std::uint8_t* buffer, std::size_t capacity) override {
    return inner_.ReadInput(buffer, capacity);
  }
  platform::WaitResult Wait(std::int64_t timeout_us) override { return inner_.Wait(timeout_us); }
  std::uint32_t TakeTrapPresses() override {
    std::uint32_t presses = inner_.TakeTrapPresses();
    if (trap_due_) presses |= 1u << platform::kTrapInterruptKey;
    trap_due_ = false;
    return presses;
  }
  bool Closed() override { return inner_.Closed(); }
  std::int64_t NowMicros() override { return inner_.NowMicros(); }
  bool FitsScreen() override { return inner_.FitsScreen(); }
  const platform::KeyboardProfile& Keyboard() override { return inner_.Keyboard(); }
  void CursorAtStart(int& row, int& column) override { inner_.CursorAtStart(row, column); }

  console::Console* console = nullptr;
  console::TextScreen first_screen;  // as the first tone started
  int scribble_after_tone = -1;
  int trap_after_tone = -1;

 private:
  ScriptedDevice& inner_;
  int tones_ = 0;
  bool trap_due_ = false;
};

TEST_F(LockTest, FourWrongEntriesHaltBehindAnEndlessSirenThatNoKeyEnds) {
  ScriptedDevice device;
  HaltProbe probe(device);
  console::Console console(probe);
  probe.console = &console;
  console.SetTrapHandler(&startup::BreakTrapHandler);
  device.Type("a\rb\r\rsecret\r");
  probe.scribble_after_tone = kSweepTones;  // wiped if the halt repaints
  probe.trap_after_tone = 100;
  device.close_after_tones = 2 * kSweepTones;

  testing_support::RememberedHalts halts;
  EXPECT_EQ(flows::RunLock(console, verifier_.View(), halts).outcome, Outcome::kTerminalLost);
  EXPECT_EQ(halts.recorded, 1) << "the halt is not remembered";

  // Two bells for each of the first three wrong entries, one for the fourth,
  // none for the halt; the break key during the siren is answered with two.
  const std::vector<DeviceEvent>& events = device.events;
  const auto first_tone = std::find_if(events.begin(), events.end(),
                                       [](const DeviceEvent& e) { return e.kind == DeviceEvent::kTone; });
  EXPECT_EQ(std::count_if(events.begin(), first_tone,
                          [](const DeviceEvent& e) { return e.kind == DeviceEvent::kBell; }),
            8);
  EXPECT_EQ(device.Bells(), 10);

  const std::vector<DeviceEvent> tones = device.Tones();
  ASSERT_EQ(tones.size(), 2u * kSweepTones);
  for (int sweep = 0; sweep < 2; ++sweep) {
    const auto begin = tones.begin() + sweep * kSweepTones;
    const auto end = begin + kSweepTones;
    const auto peak = std::max_element(begin, end, [](const DeviceEvent& a, const DeviceEvent& b) {
      return a.hertz < b.hertz;
    });
    EXPECT_TRUE(std::equal(begin, end, flows::kSirenHertz.begin(), flows::kSirenHertz.end(),
                           [](const DeviceEvent& e, int hertz) { return e.hertz == hertz; }))
        << "sweep " << sweep;
    EXPECT_EQ(begin->hertz, 140) << "sweep " << sweep;
    EXPECT_EQ(peak->hertz, 880) << "sweep " << sweep;
    EXPECT_EQ((end - 1)->hertz, 143) << "sweep " << sweep;
    EXPECT_TRUE(std::is_sorted(begin, peak + 1, [](auto& a, auto& b) { return a.hertz < b.hertz; }));
    EXPECT_TRUE(std::is_sorted(peak, end, [](auto& a, auto& b) { return a.hertz > b.hertz; }));
  }
  for (const DeviceEvent& tone : tones) {
    ASSERT_NEAR(static_cast<double>(tone.duration_us), 0.3 * kMicrosPerTick, 1.0);
  }

  // First cleared in the colour the entry left; repainted for the second sweep
  // (the scribble is gone), cleared in the white left by the first round.
  EXPECT_TRUE(ExpectedScreen(0x09).PutSegments(expected::kHaltScreen).Matches(probe.first_screen));
  EXPECT_TRUE(ExpectedScreen(0x0F).PutSegments(expected::kHaltScreen).Matches(console.Screen()));
}

// Started again while its halt is remembered, the lock paints no picture, takes no
// entry (not even the right password) and goes straight to the siren.
TEST_F(LockTest, ARememberedHaltHaltsAtOnce) {
  testing_support::RememberedHalts halts(true);
  device_.Type("SECRET7\r");
  device_.close_after_tones = kSweepTones;

  EXPECT_EQ(flows::RunLock(console_, verifier_.View(), halts).outcome, Outcome::kTerminalLost);

  EXPECT_EQ(halts.asked, 1);
  EXPECT_EQ(device_.Bells(), 0) << "the picture was painted";
  EXPECT_EQ(device_.Tones().size(), static_cast<std::size_t>(kSweepTones));
  EXPECT_TRUE(ExpectedScreen(0x07).PutSegments(expected::kHaltScreen).Matches(console_.Screen()));
}

// The halt is remembered only when it happens: an unlock leaves the memory alone.
TEST_F(LockTest, AnUnlockRemembersNoHalt) {
  device_.Type("wrong\rSECRET7\r");
  EXPECT_EQ(Run().outcome, Outcome::kUnlocked);
  EXPECT_EQ(halts_.recorded, 0);
}

// A lock started again goes on from the count it finds: each wrong entry is kept
// before the entry is compared, the right password forgets the count, and the
// fourth wrong entry across any number of starts halts.
TEST_F(LockTest, GoesOnCountingFromTheRememberedWrongEntries) {
  struct Case {
    int remembered;
    std::string_view typed;
    Outcome outcome;
    int count_after;
    bool halted;
  };
  const Case cases[] = {
      {3, "wrong\r", Outcome::kTerminalLost, 4, true},
      {2, "one\rtwo\r", Outcome::kTerminalLost, 4, true},
      {2, "one\r", Outcome::kTerminalLost, 3, false},  // the terminal went after it
      {3, "SECRET7\r", Outcome::kUnlocked, 0, false},
      {1, "one\rSECRET7\r", Outcome::kUnlocked, 0, false},
      {4, "SECRET7\r", Outcome::kTerminalLost, 4, true},  // killed after it counted the fourth
  };
  for (const Case& c : cases) {
    ScriptedDevice device;
    console::Console console(device);
    console.SetTrapHandler(&startup::BreakTrapHandler);
    device.Type(c.typed);
    device.close_after_tones = 1;
    testing_support::RememberedHalts halts(false, c.remembered);
    EXPECT_EQ(flows::RunLock(console, verifier_.View(), halts).outcome, c.outcome) << c.typed;
    EXPECT_EQ(halts.Count(), c.count_after) << c.remembered << " then " << c.typed;
    EXPECT_EQ(halts.recorded, c.halted ? 1 : 0) << c.remembered << " then " << c.typed;
  }
}

// Each entry is counted before it is compared, so that a lock killed during the hash
// has spent the attempt: every count is kept before the check's hash takes its memory.
TEST_F(LockTest, CountsEachEntryBeforeComparingIt) {
  using testing_support::KeptCount;
  struct Case {
    const char* name;
    std::string_view typed;
    Outcome outcome;
    std::vector<KeptCount> kept;  // moment: the checks begun before the count was kept
  };
  const Case cases[] = {
      {"a wrong first entry", "wrong\r", Outcome::kTerminalLost, {{1, 0}}},
      {"two wrong entries", "one\rtwo\r", Outcome::kTerminalLost, {{1, 0}, {2, 1}}},
      {"a right first entry", "SECRET7\r", Outcome::kUnlocked, {{1, 0}, {0, 1}}},
  };
  for (const Case& c : cases) {
    ScriptedDevice device;
    console::Console console(device);
    console.SetTrapHandler(&startup::BreakTrapHandler);
    device.Type(c.typed);
    device.close_after_tones = 1;
    testing_support::RememberedHalts halts;
    const int before = testing_support::HashMemoryLendings();
    halts.moment = [before] { return testing_support::HashMemoryLendings() - before; };
    EXPECT_EQ(flows::RunLock(console, verifier_.View(), halts).outcome, c.outcome) << c.name;
    EXPECT_EQ(halts.kept, c.kept) << c.name;
  }
}

}  // namespace
