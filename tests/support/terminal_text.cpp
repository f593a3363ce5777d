#include "tests/support/terminal_text.h"

namespace testing_support {

std::string VisibleText(std::string_view raw) {
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c == 0x1B && i + 1 < raw.size()) {
      const char kind = raw[++i];
      if (kind == '[') {  // control sequence: parameters, then one final byte
        while (i + 1 < raw.size() && !(raw[i + 1] >= 0x40 && raw[i + 1] <= 0x7E)) ++i;
        ++i;
      } else if (kind == ']') {  // operating system command, ended by BEL or ST
        while (i + 1 < raw.size() && raw[i + 1] != '\a' && raw[i + 1] != 0x1B) ++i;
        ++i;
      } else if (kind == '(' || kind == ')') {
        ++i;
      }
      continue;
    }
    if (c <= 0x20 || c == 0x7F) continue;
    text.push_back(static_cast<char>(c));
  }
  return text;
}

bool TerminalGivenBack(std::string_view raw, std::string& why) {
  const std::size_t hidden = raw.rfind("\x1b[?25l");
  const std::size_t shown = raw.rfind("\x1b[?25h");
  if (hidden != std::string_view::npos && (shown == std::string_view::npos || shown < hidden)) {
    why = "the cursor was hidden and never shown again";
    return false;
  }
  // The last attribute change must be a reset.
  for (std::size_t at = raw.rfind("\x1b["); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : raw.rfind("\x1b[", at - 1)) {
    std::size_t end = at + 2;
    while (end < raw.size() && ((raw[end] >= '0' && raw[end] <= '9') || raw[end] == ';')) ++end;
    if (end >= raw.size() || raw[end] != 'm') continue;
    const std::string_view parameters = raw.substr(at + 2, end - at - 2);
    if (parameters.empty() || parameters == "0") return true;
    why = "the attributes were left set (last SGR \"" + std::string(parameters) + "\")";
    return false;
  }
  return true;
}

}  // namespace testing_support
