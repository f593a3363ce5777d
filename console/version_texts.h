// The version texts, set once at start-up and shown by the lock and the screens.
#pragma once

#include <string_view>

namespace console {

extern std::string_view ProgramVersion;
extern std::string_view ProgramDate;

}  // namespace console
