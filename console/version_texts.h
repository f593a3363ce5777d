// The version texts shown by the lock and the screens.
#pragma once

#include <string_view>

namespace console {

inline constexpr std::string_view ProgramVersion = "1.00";
inline constexpr std::string_view ProgramDate = "04-05-1992";

}  // namespace console
