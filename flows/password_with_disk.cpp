// A password change where the lock opens a disk at boot: the record and the disk's
// key slot change together.
#include "flows/password_with_disk.h"

#include "flows/flow_steps.h"
#include "flows/flows.h"
#include "platform/disk_key.h"

namespace flows {

namespace {

// The old verifier back into the record that now holds the new one.
bool PutBackOldRecord(const platform::FilePath& program_file, const store::Verifier& old_verifier) {
  store::Verifier current;
  store::LoadedRecord reloaded;
  if (store::LoadPassword(program_file, current, reloaded).status != store::StoreStatus::kOk) return false;
  return store::Saved(store::SavePassword(program_file, reloaded, old_verifier));
}

// What the disk's steps are doing, a line each, told before a step starts (the
// initramfs's rebuild takes minutes and shows nothing of its own: its tool writes
// into a pipe, never onto this screen) and its end added to the line. A line with
// its end stays within the 80 columns.
class StepNotes {
 public:
  explicit StepNotes(console::Console& console) : console_(console) {}

  void Start(std::string_view what) {
    console_.SetColour(console::kLightGrey);
    console_.Print(what, false);
    console_.Flush();
  }
  bool End(bool done) {
    console_.Print(done ? " done." : " failed.", true);
    console_.Flush();
    return done;
  }

 private:
  console::Console& console_;
};

constexpr std::string_view kAddingNote = "Adding the new password's key slot to the disk...";
constexpr std::string_view kRebuildNote = "Rebuilding the initramfs, the boot's copy of the lock: a few minutes...";
constexpr std::string_view kRemovingNote = "Removing the old password's key slot from the disk...";
constexpr std::string_view kUndoNote = "Rebuilding the initramfs with the old password again: a few minutes...";

}  // namespace

// At every moment of the steps, and after a kill at any one of them, the record
// and the boot's copy of it each hold a password that opens the disk: the new
// slot comes before the record, the old slot goes only once the boot's copy holds
// the new record. Slots are found and removed by their numbers, so that a slot of
// the owner's own holding the same bytes is never taken.
FlowResult ChangeWithDiskKey(console::Console& console, const platform::FilePath& program_file,
                             const store::LoadedRecord& record, const store::Verifier& old_verifier,
                             std::string_view old_key, std::string_view new_entry) {
  platform::DiskKey& disk = platform::GuardedDisk();
  StepNotes notes(console);
  store::ComparedBytes new_key;
  store::CompareForm(new_entry, new_key);
  platform::FileError error;
  // 1. The new password gets a key slot of its own, beside the old one's.
  notes.Start(kAddingNote);
  int old_slot = -1;
  int new_slot = -1;
  if (!notes.End(disk.FindLockSlot(old_key, old_slot, error) &&
                 disk.AddKey(old_key, new_key.View(), old_slot, new_slot, error))) {
    return {Outcome::kDiskKeyFailed, error};
  }
  // 2. The record takes the new password; failing that, the new slot goes again.
  const store::StoreResult saved = StoreNewPassword(program_file, record, new_entry);
  platform::FileError ignored;
  if (!store::Saved(saved)) {
    if (!disk.RemoveSlot(new_slot, old_key, old_slot, ignored)) return {Outcome::kDiskKeyExtraSlot, saved.error};
    return FromStore(saved);
  }
  // 3. The boot's copy of the program takes the new record, and
  // 4. the old password's slot goes. Failing either, the old record comes back
  // (into the boot's copy too, where it had gone) and then the new slot goes.
  notes.Start(kRebuildNote);
  const bool refreshed = notes.End(disk.RefreshBoot(error));
  if (refreshed) {
    notes.Start(kRemovingNote);
    if (notes.End(disk.RemoveSlot(old_slot, new_key.View(), new_slot, error))) {
      return AfterSave(Outcome::kPasswordChanged, saved);
    }
  }
  if (!PutBackOldRecord(program_file, old_verifier)) return {Outcome::kDiskKeyHalfway, error};
  if (refreshed) {
    notes.Start(kUndoNote);
    if (!notes.End(disk.RefreshBoot(ignored))) return {Outcome::kDiskKeyHalfway, error};
  }
  if (!disk.RemoveSlot(new_slot, old_key, old_slot, ignored)) return {Outcome::kDiskKeyExtraSlot, error};
  return {Outcome::kDiskKeyFailed, error};
}

}  // namespace flows
