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

}  // namespace

// At every moment of the steps, and after a kill at any one of them, the record
// and the boot's copy of it each hold a password that opens the disk: the new
// slot comes before the record, the old slot goes only once the boot's copy holds
// the new record.
FlowResult ChangeWithDiskKey(const platform::FilePath& program_file, const store::LoadedRecord& record,
                             const store::Verifier& old_verifier, std::string_view old_key,
                             std::string_view new_entry) {
  platform::DiskKey& disk = platform::GuardedDisk();
  store::ComparedBytes new_key;
  store::CompareForm(new_entry, new_key);
  platform::FileError error;
  // 1. The new password gets a key slot of its own, beside the old one's.
  if (!disk.AddKey(old_key, new_key.View(), error)) return {Outcome::kDiskKeyFailed, error};
  // 2. The record takes the new password; failing that, the new slot goes again.
  const store::StoreResult saved = StoreNewPassword(program_file, record, new_entry);
  if (!store::Saved(saved)) {
    platform::FileError ignored;
    if (!disk.RemoveKey(new_key.View(), ignored)) return {Outcome::kDiskKeyExtraSlot, saved.error};
    return FromStore(saved);
  }
  // 3. The boot's copy of the program takes the new record, and
  // 4. the old password's slot goes. Failing either, the old record comes back
  // (into the boot's copy too, where it had gone) and then the new slot goes.
  const bool refreshed = disk.RefreshBoot(error);
  if (refreshed && disk.RemoveKey(old_key, error)) return AfterSave(Outcome::kPasswordChanged, saved);
  platform::FileError ignored;
  if (!PutBackOldRecord(program_file, old_verifier) || (refreshed && !disk.RefreshBoot(ignored))) {
    return {Outcome::kDiskKeyHalfway, error};
  }
  if (!disk.RemoveKey(new_key.View(), ignored)) return {Outcome::kDiskKeyExtraSlot, error};
  return {Outcome::kDiskKeyFailed, error};
}

}  // namespace flows
