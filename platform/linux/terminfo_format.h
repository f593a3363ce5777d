// Fills in the parameters of a terminfo capability, through the terminfo
// library's own evaluator so that every entry's parameter language is honoured.
#pragma once

#include <cstddef>

#include "platform/linux/terminal_profile.h"

namespace platform {

// Writes the capability with its parameters filled in to `out` (not
// zero-terminated) and returns the length; 0 when it is absent or does not fit.
std::size_t FormatCapability(const Capability& capability, int first, int second, char* out,
                             std::size_t capacity);

}  // namespace platform
