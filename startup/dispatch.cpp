#include "startup/dispatch.h"

#include <cstdio>

#include "console/colours.h"
#include "flows/flows.h"
#include "platform/disk_key.h"
#include "platform/option_spellings.h"
#include "screens/screens.h"
#include "store/password_store.h"

namespace startup {

namespace {

using flows::FlowResult;
using flows::Outcome;

FlowResult ChangePassword(console::Console& console, const platform::FilePath& file, platform::HaltMemory&) {
  return flows::RunPasswordChange(console, file);
}

FlowResult Help(console::Console& console, const platform::FilePath&, platform::HaltMemory&) {
  screens::ShowHelpScreen(console);
  return {Outcome::kScreenShown};
}

FlowResult Version(console::Console& console, const platform::FilePath&, platform::HaltMemory&) {
  screens::ShowVersionScreen(console);
  return {Outcome::kScreenShown};
}

// No option: lock when a password is set, else set the first one. A first setup
// whose two entries differ starts this path over.
FlowResult MainPath(console::Console& console, const platform::FilePath& file, platform::HaltMemory& halts) {
  // Each turn declares a new verifier and record and reads the file again, so nothing loaded
  // before an abandoned setup is carried into the next try.
  for (;;) {
    console.ClearScreen();
    store::Verifier verifier;
    store::LoadedRecord record;
    const store::StoreResult loaded = store::LoadPassword(file, verifier, record);
    if (loaded.status != store::StoreStatus::kOk) return flows::FromStore(loaded);
    // A zero length means that no password is set. The status is checked first, so a failed load
    // is not taken for a missing password and does not lead to a first setup.
    if (verifier.length != 0) return flows::RunLock(console, verifier.View(), halts);
    const FlowResult setup = flows::RunFirstSetup(console, file, record);
    if (setup.outcome != Outcome::kStartOver) return setup;
  }
}

using Flow = FlowResult (*)(console::Console&, const platform::FilePath&, platform::HaltMemory&);

struct Option {
  std::string_view word;
  Flow run;
};

// First match wins; the platform's own spellings come after the program's.
constexpr Option kOptions[] = {{"/RESET", ChangePassword}, {"/HELP", Help}, {"/VER", Version}};

// The flow of each of the platform's spellings, by platform::InfoOption.
constexpr Flow kInfoFlows[] = {Help, Version};

// "<kind> Could not <step> <file>: <why>" on a line of its own.
void PrintFileError(console::Console& console, const char* kind, const platform::FilePath& file,
                    const platform::FileError& error) {
  // The path and its terminator fit in kMaxPathBytes, which leaves 128 bytes for the other words;
  // snprintf cuts anything longer.
  char message[platform::kMaxPathBytes + 128];
  std::snprintf(message, sizeof message, "%s Could not %s %s: %s", kind, error.operation, file.text,
                platform::DescribeError(error.code));
  console.Print(message, true);
}

// "Error. Could not <step> <disk>: <what its tool said>", then what holds now.
void PrintDiskError(console::Console& console, const platform::FileError& error, const char* now) {
  if (!platform::kGuardedDisks) return;
  platform::DiskKey& disk = platform::GuardedDisk();
  const char* detail = disk.Detail();
  char message[platform::kMaxPathBytes + 256];
  std::snprintf(message, sizeof message, "Error. Could not %s %s: %s", error.operation, disk.Name(),
                *detail != '\0' ? detail : platform::DescribeError(error.code));
  console.Print(message, true);
  console.Print(now, true);
}

}  // namespace

FlowResult RunCommand(console::Console& console, const platform::FilePath& program_file,
                      platform::HaltMemory& halts, const CommandWord& word) {
  for (const Option& option : kOptions) {
    // The whole word must match: "/HELP X", or "/HELP" with a trailing blank, equals no entry in
    // this table.
    if (word.View() == option.word) return option.run(console, program_file, halts);
  }
  for (const platform::OptionSpelling& spelling : platform::PlatformOptionSpellings()) {
    if (word.View() == spelling.word) {
      // The enum value is the index, kHelp 0 and kVersion 1, so kInfoFlows must keep the order of
      // InfoOption.
      return kInfoFlows[static_cast<int>(spelling.option)](console, program_file, halts);
    }
  }
  // An unknown or empty word ends up here, so a mistyped option still leads to the lock when a
  // password is set.
  return MainPath(console, program_file, halts);
}

int FinishFlow(console::Console& console, const platform::FilePath& program_file,
               const FlowResult& result) {
  switch (result.outcome) {
    case Outcome::kUnlocked:
    case Outcome::kPasswordSet:
    case Outcome::kPasswordChanged:
    case Outcome::kScreenShown:
      return 0;
    case Outcome::kChangeRejected:
      return 1;
    case Outcome::kRecordMissing:
      console.Print("Error. Could not find key!", true);
      return 2;
    case Outcome::kCheckFailed:
      console.Print("Error. Could not check the password: not enough memory", true);
      return 3;
    case Outcome::kCheckNeverHere:
      console.Print("Error. This record cannot be checked on this PC.", true);
      return 3;
    case Outcome::kFileError:
      PrintFileError(console, "Error.", program_file, result.error);
      if (const char* hint = platform::FileErrorHint(result.error)) console.Print(hint, true);
      return 3;
    case Outcome::kSetUnconfirmed:
      // The password is in effect; only its survival of a power loss is in doubt.
      console.SetColour(console::kYellow);
      PrintFileError(console, "Warning.", program_file, result.error);
      console.Print("The new password is set, but it may not survive a power loss.", true);
      console.SetColour(console::kLightGrey);
      return 3;
    case Outcome::kDiskKeyFailed:
      PrintDiskError(console, result.error, "Nothing was changed: the old password still opens the disk and the lock.");
      return 3;
    case Outcome::kDiskKeyHalfway:
      PrintDiskError(console, result.error,
                     "The new password is set for the lock and the disk; the old one may still open the disk.");
      return 3;
    case Outcome::kDiskKeyExtraSlot:
      PrintDiskError(console, result.error,
                     "The old password still opens the disk and the lock; the new one opens the disk too.");
      return 3;
    case Outcome::kStartOver:
    case Outcome::kTerminalLost:
      break;
  }
  return 4;
}

}  // namespace startup
