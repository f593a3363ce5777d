#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "startup/command_word.h"

namespace {

struct WordCase {
  std::vector<const char*> arguments;
  std::string_view word;
};

TEST(CommandWordTest, SkipsLeadingBlanksUpperCasesAndKeepsTheRest) {
  const WordCase cases[] = {
      {{"/reset"}, "/RESET"},
      {{"/Reset"}, "/RESET"},
      {{"   /HELP"}, "/HELP"},            // leading blanks skipped
      {{"/RESET "}, "/RESET "},          // trailing blank kept
      {{"/RESET", "x"}, "/RESET X"},     // arguments joined by one blank
      {{"\t/HELP"}, "\t/HELP"},          // a tab is not a blank
      {{"/ver\rjunk"}, "/VER"},          // a carriage return ends the tail
      {{"--help"}, "--HELP"},
      {{"--version"}, "--VERSION"},
      {{"\xE1z"}, "\xE1Z"},              // only a to z change
      {{}, ""},
  };
  for (const WordCase& c : cases) {
    EXPECT_EQ(startup::BuildCommandWord(c.arguments).View(), c.word)
        << "from " << (c.arguments.empty() ? "(nothing)" : c.arguments[0]);
  }
}

TEST(CommandWordTest, ALongCommandLineIsCutToWhatATailHolds) {
  const std::string long_argument(300, 'a');
  const std::vector<const char*> arguments = {long_argument.c_str()};
  const startup::CommandWord word = startup::BuildCommandWord(arguments);
  EXPECT_EQ(word.View(), std::string(startup::kMaxCommandTail, 'A'));
}

}  // namespace
