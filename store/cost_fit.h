// The cost of the core's own hash fitted to the machine that sets a password, timed
// by a clock that may lie for a moment.
#pragma once

#include <cstdint>

#include "platform/hash_memory.h"

namespace store {

// One check should take about this long on the machine that sets the password.
inline constexpr std::int64_t kCheckGoalUs = 1'000'000;

// The passes over `memory` that make one check take about kCheckGoalUs here, at
// most `most`, as one of the counts `offered` gives (the nearest it has not above
// the count asked for, one at least); 0 when the hash could not run.
std::uint32_t FitPasses(platform::HashMemory& memory, std::uint32_t most, std::uint32_t (*offered)(std::uint32_t));

}  // namespace store
