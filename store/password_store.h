// Loading and saving the password record in the program's own file.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/own_file.h"
#include "store/verifier.h"

namespace store {

// Where a load found the record, and in which file: a save writes there only when
// the file it replaces is that very file with the marker still in front of it.
struct LoadedRecord {
  std::int32_t position = 0;  // 1-based position of the record's first byte; 0: none
  platform::FileIdentity file;
};

// kSavedUnconfirmed: the new record is in place, but the disk did not confirm it.
enum class StoreStatus { kOk, kMarkerMissing, kFileError, kSavedUnconfirmed };

struct StoreResult {
  StoreStatus status = StoreStatus::kOk;
  platform::FileError error;  // for kFileError and kSavedUnconfirmed
};

// The record asked for is in the file (confirmed or not).
inline bool Saved(const StoreResult& result) {
  return result.status == StoreStatus::kOk || result.status == StoreStatus::kSavedUnconfirmed;
}

// Reads the record; `verifier` is empty when no password is set.
StoreResult LoadPassword(const platform::FilePath& program_file, Verifier& verifier,
                         LoadedRecord& loaded);

// Writes the verifier and its zero byte into the record that `loaded` names. A file
// that is not the one loaded, or has no marker in front of the position, is a file
// error (platform::kNotTheFileRead), and nothing is written.
StoreResult SavePassword(const platform::FilePath& program_file, const LoadedRecord& loaded,
                         const Verifier& verifier);

}  // namespace store
