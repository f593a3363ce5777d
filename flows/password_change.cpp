#include "flows/flow_steps.h"
#include "flows/flows.h"
#include "flows/password_with_disk.h"
#include "platform/disk_key.h"
#include "platform/system_log.h"
#include "store/verifier.h"

namespace flows {

namespace {

// The OLD prompt keeps the background an empty entry left; the NEW prompt, drawn
// again after a mismatch, covers the verify line on the same row.
constexpr Prompt kOldPrompt = {"OLD Password: [               ]", 6, console::kKeep};
constexpr Prompt kNewPrompt = {"NEW Password: [               ]", 7, console::kBlack};

// The colour is not set before clearing, so the screen keeps the background the
// entry field left behind.
FlowResult Reject(console::Console& console) {
  platform::NoteInSystemLog(platform::LockEvent::kChangeRefused);
  console.Beep();
  console.ClearScreen();
  console.SetColour(console::kLightRed);
  console.Print("Incorrect Password Entered.  The System Operator should change the password.", true);
  return {Outcome::kChangeRejected};
}

void ShowRemember(console::Console& console) {
  console.SetColour(console::kBlinking + console::kDarkGrey, console::kBlack);
  console.ClearScreen();
  console.Print("", true);
  console.Print("Remember your NEW password!", true);
  console.SetColour(console::kLightGrey);
}

}  // namespace

FlowResult RunPasswordChange(console::Console& console, const platform::FilePath& program_file) {
  store::Verifier verifier;
  store::LoadedRecord record;
  const store::StoreResult loaded = store::LoadPassword(program_file, verifier, record);
  if (loaded.status != store::StoreStatus::kOk) return FromStore(loaded);

  console.ClearScreen();
  console.SetColour(console::kLightCyan);
  console.Print("Password Change Requested.", true);
  console.SetColour(console::kCyan);
  console.Print("You must enter your old password first, then change the password.", true);

  WipedEntry entry;
  if (!AskUntilTyped(console, kOldPrompt, entry)) return {Outcome::kTerminalLost};
  const store::Check check = store::CheckPassword(entry.View(), verifier.View());
  // Kept for the key slot of a disk the lock opens at boot.
  const OldKey old_key(entry.View());
  entry.Clear();
  if (FlowResult not_compared{}; ComparedNothing(check, not_compared)) {
    console.ClearScreen();
    return not_compared;
  }
  if (check != store::Check::kMatches) return Reject(console);

  WipedEntry again;
  do {
    if (!AskUntilTyped(console, kNewPrompt, entry)) return {Outcome::kTerminalLost};
    if (!AskUntilTyped(console, kVerifyPrompt, again)) return {Outcome::kTerminalLost};
  } while (!SameIgnoringCase(entry.View(), again.View()));

  // Where the lock opens a disk at boot, the disk's key slot changes with the
  // record, in the steps of password_with_disk.cpp.
  if (platform::kGuardedDisks && platform::GuardedDisk().Guarded()) {
    const FlowResult changed =
        ChangeWithDiskKey(console, program_file, record, verifier, old_key.View(), again.View());
    if (changed.outcome == Outcome::kPasswordChanged || changed.outcome == Outcome::kSetUnconfirmed) {
      platform::NoteInSystemLog(platform::LockEvent::kPasswordChanged);
      ShowRemember(console);
      console.Print("It opens the disk at boot too.", true);
    }
    return changed;
  }
  const store::StoreResult saved = StoreNewPassword(program_file, record, again.View());
  if (!store::Saved(saved)) return FromStore(saved);
  platform::NoteInSystemLog(platform::LockEvent::kPasswordChanged);
  ShowRemember(console);
  return AfterSave(Outcome::kPasswordChanged, saved);
}

}  // namespace flows
