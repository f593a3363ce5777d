// The lock, the first password setup and the password change.
#pragma once

#include <string_view>

#include "console/console.h"
#include "flows/outcome.h"
#include "platform/halt_memory.h"
#include "platform/own_file.h"
#include "store/password_store.h"

namespace flows {

inline constexpr int kMaxAttempts = 4;

// A failed load or save as the flow's outcome.
FlowResult FromStore(const store::StoreResult& failure);

// Paints the lock picture and asks for the password; ends on the right one, or
// halts behind the siren after the fourth wrong one (which returns only when the
// terminal is lost). The wrong entries and the halt are remembered: a lock
// started again goes on counting, and one that starts while halted halts at once.
FlowResult RunLock(console::Console& console, std::string_view verifier, platform::HaltMemory& halts);

// Asks for a new password twice and stores it into the record the caller loaded
// (one that holds no password). kStartOver when the two differ.
FlowResult RunFirstSetup(console::Console& console, const platform::FilePath& program_file,
                         const store::LoadedRecord& loaded);

// Asks for the old password, then for a new one twice, and stores it.
FlowResult RunPasswordChange(console::Console& console, const platform::FilePath& program_file);

}  // namespace flows
