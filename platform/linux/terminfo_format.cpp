#include "platform/linux/terminfo_format.h"

#include <cstring>

// Last: term.h defines a macro for every capability's long name.
#include <curses.h>
#include <term.h>

namespace platform {

std::size_t FormatCapability(const Capability& capability, int first, int second, char* out,
                             std::size_t capacity) {
  if (!capability.Present()) return 0;
  // Only strings with parameters need the evaluator; the rest are sent as they are.
  const char* text = capability.text;
  if (std::strchr(text, '%') != nullptr) text = tiparm(capability.text, first, second);
  if (text == nullptr) return 0;
  const std::size_t length = std::strlen(text);
  if (length > capacity) return 0;
  std::memcpy(out, text, length);
  return length;
}

}  // namespace platform
