// Reading what a program wrote to its terminal without a terminal to show it.
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// The output with escape sequences, control bytes and blanks removed.
std::string VisibleText(std::string_view raw);
// True when the terminal was given back at the end: the cursor shown after it was
// last hidden, and the attributes reset after they were last set.
bool TerminalGivenBack(std::string_view raw, std::string& why);

}  // namespace testing_support
