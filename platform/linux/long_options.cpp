// Linux programs answer to --help and --version.
#include "platform/option_spellings.h"

namespace platform {

namespace {

constexpr OptionSpelling kLongOptions[] = {
    {"--HELP", InfoOption::kHelp},
    {"--VERSION", InfoOption::kVersion},
};

}  // namespace

std::span<const OptionSpelling> PlatformOptionSpellings() { return kLongOptions; }

}  // namespace platform
