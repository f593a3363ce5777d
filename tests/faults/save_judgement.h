// The judgement of a program file after a save that was cut short or failed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tests/support/program_copy.h"

namespace faults {

using testing_support::CopyOptions;
using testing_support::FileState;
using testing_support::kRecordLength;
using testing_support::ProgramCopy;

enum class RecordHeld { kOld, kNew, kNeither };

// Judges the file after a save from `before` towards a record for `new_password`:
// whole, same length, mode and owner, every byte outside the record as it was, and a
// record that is the old one or a new one for the password with the old bytes behind
// its zero byte. `why` says what is wrong when kNeither.
RecordHeld JudgeAfterSave(const FileState& before, const FileState& after, std::size_t record_offset,
                          std::string_view new_password, std::string& why);

}  // namespace faults
