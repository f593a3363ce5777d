// The help and version options as the platform's own programs spell them, which
// the program answers to beside its /HELP and /VER: Linux's --help and
// --version; none on DOS, whose programs take slash options only.
#pragma once

#include <span>
#include <string_view>

namespace platform {

enum class InfoOption { kHelp, kVersion };

struct OptionSpelling {
  std::string_view word;  // in upper case, as the command word is compared
  InfoOption option;
};

std::span<const OptionSpelling> PlatformOptionSpellings();

}  // namespace platform
