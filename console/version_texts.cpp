/*
 * Names the version text and the date text at namespace scope.
 */
#include "console/version_texts.h"

namespace console {

std::string_view ProgramVersion;
std::string_view ProgramDate;

}  // namespace console
