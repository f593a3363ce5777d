// Arbitrary command lines through the command word: the input is split at zero
// bytes into arguments. The word must be what the command tail says it is.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "startup/command_word.h"

namespace {

// Stops the run with the line of the property that does not hold.
void Fail(int line) {
  std::fprintf(stderr, "%s:%d: property does not hold\n", __FILE__, line);
  std::abort();
}
#define Require(condition) ((condition) ? void() : Fail(__LINE__))

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  std::vector<const char*> arguments;
  for (std::size_t start = 0; start < text.size();) {
    arguments.push_back(text.data() + start);
    while (text[start] != '\0') ++start;
    ++start;
  }
  const startup::CommandWord word = startup::BuildCommandWord(arguments);

  // The tail as a shell would have passed it: arguments joined by one blank, as much
  // as a tail holds.
  std::vector<char> tail;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) tail.push_back(' ');
    for (const char* p = arguments[i]; *p != '\0'; ++p) tail.push_back(*p);
  }
  if (tail.size() > startup::kMaxCommandTail) tail.resize(startup::kMaxCommandTail);
  std::size_t at = 0;
  while (at < tail.size() && tail[at] == ' ') ++at;

  Require(word.length <= startup::kMaxCommandTail);
  Require(word.text[word.length] == '\0');
  std::size_t i = 0;
  for (; at + i < tail.size() && tail[at + i] != '\r'; ++i) {
    const char c = tail[at + i];
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    Require(i < word.length && word.text[i] == upper);
  }
  Require(word.length == i);
  return 0;
}
