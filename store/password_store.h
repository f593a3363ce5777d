// Loading and saving the password record in the program's own file.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/own_file.h"
#include "store/verifier.h"

namespace store {

// 1-based position of the record in the program file; 0 before the first search.
// Set by every successful load, read by SavePassword.
extern std::int32_t RecordPosition;

enum class StoreStatus { kOk, kMarkerMissing, kFileError };

struct StoreResult {
  StoreStatus status = StoreStatus::kOk;
  platform::FileError error;  // for kFileError
};

// Reads the record; `verifier` is empty when no password is set.
StoreResult LoadPassword(const platform::FilePath& program_file, Verifier& verifier);

// Writes the verifier and its zero byte at RecordPosition. Must follow a load.
StoreResult SavePassword(const platform::FilePath& program_file, const Verifier& verifier);

}  // namespace store
