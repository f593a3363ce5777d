#include "flows/flow_steps.h"
#include "flows/flows.h"
#include "platform/system_log.h"

namespace flows {

namespace {

// Keeps the background: after an empty entry it is still the field's red.
constexpr Prompt kNewPrompt = {"New Password: [               ]", 6, console::kKeep};

}  // namespace

FlowResult RunFirstSetup(console::Console& console, const platform::FilePath& program_file,
                         const store::LoadedRecord& loaded) {
  console.SetColour(console::kLightCyan);
  console.Print("Password Information area not found!", true);
  console.Print("", true);

  WipedEntry first;
  WipedEntry second;
  do {
    if (!AskUntilTyped(console, kNewPrompt, first)) return {Outcome::kTerminalLost};
    if (!AskPassword(console, kVerifyPrompt, second)) return {Outcome::kTerminalLost};
  } while (second.length == 0);  // an empty second entry asks for the first again

  if (!SameIgnoringCase(first.View(), second.View())) return {Outcome::kStartOver};

  const store::StoreResult saved = StoreNewPassword(program_file, loaded, second.View());
  if (!store::Saved(saved)) return FromStore(saved);
  platform::NoteInSystemLog(platform::LockEvent::kPasswordSet);

  console.SetColour(console::kBlinking + console::kLightGrey, console::kBlack);
  console.Print("", true);
  console.Print("Remember your password!", true);
  return AfterSave(Outcome::kPasswordSet, saved);
}

}  // namespace flows
