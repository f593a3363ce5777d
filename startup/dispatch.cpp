#include "startup/dispatch.h"

#include <cstdio>

#include "flows/flows.h"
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
  for (;;) {
    console.ClearScreen();
    store::Verifier verifier;
    store::LoadedRecord record;
    const store::StoreResult loaded = store::LoadPassword(file, verifier, record);
    if (loaded.status != store::StoreStatus::kOk) return flows::FromStore(loaded);
    if (verifier.length != 0) return flows::RunLock(console, verifier.View(), halts);
    const FlowResult setup = flows::RunFirstSetup(console, file, record);
    if (setup.outcome != Outcome::kStartOver) return setup;
  }
}

struct Option {
  std::string_view word;
  FlowResult (*run)(console::Console&, const platform::FilePath&, platform::HaltMemory&);
};

// First match wins; the Linux spellings come after the program's own.
constexpr Option kOptions[] = {
    {"/RESET", ChangePassword}, {"/HELP", Help},          {"/VER", Version},
    {"--HELP", Help},           {"--VERSION", Version},
};

}  // namespace

FlowResult RunCommand(console::Console& console, const platform::FilePath& program_file,
                      platform::HaltMemory& halts, const CommandWord& word) {
  for (const Option& option : kOptions) {
    if (word.View() == option.word) return option.run(console, program_file, halts);
  }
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
    case Outcome::kFileError: {
      char message[platform::kMaxPathBytes + 128];
      std::snprintf(message, sizeof message, "Error. Could not %s %s: %s", result.error.operation,
                    program_file.text, platform::DescribeError(result.error.code));
      console.Print(message, true);
      if (const char* hint = platform::FileErrorHint(result.error)) console.Print(hint, true);
      return 3;
    }
    case Outcome::kStartOver:
    case Outcome::kTerminalLost:
      break;
  }
  return 4;
}

}  // namespace startup
