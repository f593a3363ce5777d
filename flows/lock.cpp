#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/masked_entry.h"
#include "console/screen_image.h"
#include "console/version_texts.h"
#include "flows/flow_steps.h"
#include "flows/flows.h"
#include "flows/siren.h"
#include "platform/system_log.h"
#include "store/verifier.h"

namespace flows {

namespace {

constexpr std::string_view kVersionWord = "Version ";
constexpr std::size_t kBoxWidth = 41;  // the version line is centred over these columns
constexpr std::int64_t kSirenToneMicros = console::TicksToMicros(kSirenToneTicks);

struct VersionLine {
  char text[kBoxWidth] = {};
  std::size_t length = 0;

  void Append(std::string_view part) {
    for (const char c : part) {
      if (length < sizeof text) text[length++] = c;
    }
  }
};

// The version inside the picture's box, between two lines.
void DrawVersionBox(console::Console& console) {
  VersionLine version;
  version.Append(kVersionWord);
  version.Append(console::ProgramVersion);
  const int column = static_cast<int>((kBoxWidth - version.length) / 2) + 20;
  console.SetColour(console::kDarkGrey, console::kRed);
  console.Locate(10, 30);
  PrintGlyphs(console, console::kHorizontalLine, 19, true);
  console.Locate(11, column);
  console.SetColour(console::kLightGreen, console::kRed);
  console.Print({version.text, version.length}, false);
  console.SetColour(console::kLightBlue, console::kRed);
  console.Locate(12, 27);
  PrintGlyphs(console, console::kHorizontalLine, 25, true);
}

void PaintLockScreen(console::Console& console) {
  console.ClearScreen();
  console.Beep();
  console::ShowScreenImage(console, console::LockScreenImage, 0);
  DrawVersionBox(console);
}

// Keys typed during the halt go nowhere; reading them is what notices Ctrl+Page Up,
// which only the key decoder can tell from other keys.
void DiscardTypedKeys(console::Console& console) {
  while (!console.PollKey().Empty()) {
  }
}

// One rise and fall, 370 tones from 140 Hz to 880 Hz and back. False once the
// terminal is gone.
bool PlaySirenSweep(console::Console& console) {
  for (const std::uint16_t hertz : kSirenHertz) {
    console.Tone(hertz, kSirenToneMicros);
    if (console.Closed()) return false;
    DiscardTypedKeys(console);
  }
  return true;
}

// Four wrong entries: the machine stays here until it is restarted.
FlowResult Halt(console::Console& console) {
  do {
    console.ClearScreen();
    console.SetColour(console::kCyan);
    console.Print("Incorrect Password Entered.  ", false);
    console.SetColour(console::kLightCyan);
    console.Print("System Halted. . .", true);
    console.SetColour(console::kWhite);
    console.Print("Reboot System.", true);
  } while (PlaySirenSweep(console));
  return {Outcome::kTerminalLost};
}

}  // namespace

FlowResult RunLock(console::Console& console, std::string_view verifier, platform::HaltMemory& halts) {
  // Killed, hung up or started again, the lock goes on counting where it stood.
  if (halts.Halted()) {
    platform::NoteInSystemLog(platform::LockEvent::kStartedHalted);
    return Halt(console);
  }
  WipedEntry entry;
  int count = halts.WrongEntries();
  platform::NoteInSystemLog(platform::LockEvent::kLockStarted, count, kMaxAttempts);
  while (count < kMaxAttempts) {
    PaintLockScreen(console);
    console.Locate(16, 33);  // the picture's entry field
    console.SetColour(console::kKeep, console::kBlack);
    if (!console::ReadMaskedEntry(console, entry)) return {Outcome::kTerminalLost};
    // Counted before the check: a lock killed while it compares keeps the attempt.
    halts.RecordWrongEntries(count + 1);
    const store::Check check = store::CheckPassword(entry.View(), verifier);
    // At the disk's prompt at boot, the right entry opens the disk too.
    if (check == store::Check::kMatches) HandOnToDisk(entry.View());
    entry.Clear();
    // Not an attempt: the entry was never compared.
    if (FlowResult not_compared{}; ComparedNothing(check, not_compared)) {
      halts.RecordWrongEntries(count);
      console.ClearScreen();
      return not_compared;
    }
    if (check == store::Check::kMatches) {
      halts.RecordWrongEntries(0);
      platform::NoteInSystemLog(platform::LockEvent::kUnlocked);
      console.ClearScreen();
      return {Outcome::kUnlocked};
    }
    ++count;
    platform::NoteInSystemLog(platform::LockEvent::kWrongEntry, count, kMaxAttempts);
    console.Beep();
  }
  halts.RecordHalt();
  platform::NoteInSystemLog(platform::LockEvent::kHalted, count);
  return Halt(console);
}

}  // namespace flows
