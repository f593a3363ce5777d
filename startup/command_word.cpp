/*
 * Turns the argument list into one comparable word: JoinArguments rebuilds a bounded command tail,
 * then BuildCommandWord skips leading blanks and upper-cases the rest. For example, "/help" and
 * "x" give "/HELP X".
 */
#include "startup/command_word.h"

#include "platform/code_page.h"

namespace startup {

namespace {

struct CommandTail {
  char text[kMaxCommandTail] = {};
  std::size_t length = 0;

  void Append(char c) {
    // Characters past the 127th are dropped without notice.
    if (length < kMaxCommandTail) text[length++] = c;
  }
};

CommandTail JoinArguments(std::span<const char* const> arguments) {
  CommandTail tail;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) tail.Append(' ');
    for (const char* p = arguments[i]; *p != '\0'; ++p) tail.Append(*p);
  }
  return tail;
}

}  // namespace

CommandWord BuildCommandWord(std::span<const char* const> arguments) {
  const CommandTail tail = JoinArguments(arguments);
  CommandWord word;
  std::size_t i = 0;
  while (i < tail.length && tail.text[i] == ' ') ++i;
  for (; i < tail.length && tail.text[i] != '\r'; ++i) {
    // No bounds check is needed here: the tail holds at most 127 characters and the word has room
    // for 128.
    word.text[word.length++] = platform::AsciiUpperCase(tail.text[i]);
  }
  return word;
}

}  // namespace startup
