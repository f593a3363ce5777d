// The new password saved into the record and, where the lock opens a disk at boot,
// into the disk's key slot with it.
#pragma once

#include <string_view>

#include "flows/outcome.h"
#include "store/password_store.h"
#include "store/verifier.h"

namespace flows {

struct SavedPassword {
  bool failed = false;
  FlowResult failure = {Outcome::kFileError};
  store::StoreResult store;  // when not failed
};

// Saves `new_entry`; where a disk is guarded, changes its key slot from
// `old_entry`'s to the new one's with the record and brings the boot's copy of the
// program up to date. A step that fails undoes the ones before it, so the old
// password goes on working for both (kDiskKeyFailed, or the record's failure);
// kDiskKeyExtraSlot when all but the new slot was undone; kDiskKeyHalfway when
// the old record could not be put back and the new password is set.
SavedPassword SaveWithDiskKey(const platform::FilePath& program_file, const store::LoadedRecord& record,
                              const store::Verifier& old_verifier, std::string_view old_entry,
                              std::string_view new_entry);

}  // namespace flows
