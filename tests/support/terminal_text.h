// Reading what a program wrote to its terminal without a terminal to show it.
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// The output with escape sequences, control bytes and blanks removed.
std::string VisibleText(std::string_view raw);
// True when the terminal was given back at the end: the cursor shown, and never
// hidden after that; the last SGR sequence a reset (there must be one).
bool TerminalGivenBack(std::string_view raw, std::string& why);

}  // namespace testing_support
