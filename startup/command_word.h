// The command word: the command tail with leading blanks skipped and a to z
// upper-cased, compared against the options.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace startup {

inline constexpr std::size_t kMaxCommandTail = 127;  // as much as a command tail holds

struct CommandWord {
  char text[kMaxCommandTail + 1] = {};
  std::size_t length = 0;
  std::string_view View() const { return {text, length}; }
};

// Joins the arguments with one blank each, as a command tail, and builds the word
// from it: leading blanks (not tabs) skipped, stopped at a carriage return or zero
// byte, a to z upper-cased, trailing blanks kept.
CommandWord BuildCommandWord(std::span<const char* const> arguments);

}  // namespace startup
