// The new password saved into the record and, where the lock opens a disk at boot,
// into the disk's key slot with it.
#pragma once

#include <string_view>
#include <type_traits>

#include "console/console.h"
#include "flows/outcome.h"
#include "platform/sizes.h"
#include "store/password_store.h"
#include "store/verifier.h"

namespace flows {

// The old password's compared bytes, kept from its check until the disk's key
// slot has changed; a platform without such disks keeps nothing.
struct KeptOldKey : store::ComparedBytes {
  explicit KeptOldKey(std::string_view entry) { store::CompareForm(entry, *this); }
};
struct NothingKept {
  explicit NothingKept(std::string_view) {}
  std::string_view View() const { return {}; }
};
using OldKey = std::conditional_t<platform::kGuardedDisks, KeptOldKey, NothingKept>;

// Saves `new_entry` into the record and changes the disk's key slot from the old
// password's (`old_key`, as compared) to the new one's with it, bringing the boot's
// copy of the program up to date: kPasswordChanged, or kSetUnconfirmed when the
// disk did not confirm the record's save. A step that fails undoes the ones
// before it, so the old password goes on working for both (kDiskKeyFailed, or
// the record's failure); kDiskKeyExtraSlot when all but the new slot was undone;
// kDiskKeyHalfway when the old record could not be put back and the new password
// is set. Each of the disk's steps is told on the console, a line each, as it
// starts and when it ends.
FlowResult ChangeWithDiskKey(console::Console& console, const platform::FilePath& program_file,
                             const store::LoadedRecord& record, const store::Verifier& old_verifier,
                             std::string_view old_key, std::string_view new_entry);

}  // namespace flows
