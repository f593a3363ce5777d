/*
 * Scans raw terminal output as bytes, once forwards to keep just the printable text and once
 * backwards to judge the state it ends in. Neither scan keeps a screen, so cursor movement has no
 * effect on the text's order.
 */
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
        // Lands on the final byte, which the loop's increment then passes; a sequence cut off by
        // the end simply ends the loop.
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
  const std::size_t hidden = raw.rfind("\033[?25l");
  const std::size_t shown = raw.rfind("\033[?25h");
  if (shown == std::string_view::npos || (hidden != std::string_view::npos && shown < hidden)) {
    why = "the cursor is not shown again after it was hidden";
    return false;
  }
  // The last SGR: ESC [ parameters m.
  for (std::size_t at = raw.rfind("\033["); at != std::string_view::npos; at = raw.rfind("\033[", at - 1)) {
    std::size_t end = at + 2;
    while (end < raw.size() && ((raw[end] >= '0' && raw[end] <= '9') || raw[end] == ';')) ++end;
    // ESC [?25h stops the scan at '?', so it is no SGR and the search goes further back.
    if (end < raw.size() && raw[end] == 'm') {
      const std::string_view parameters = raw.substr(at + 2, end - at - 2);
      if (parameters.empty() || parameters == "0") return true;
      why = "the last SGR sets attributes: " + std::string(parameters);
      return false;
    }
    // At 0, at - 1 would wrap round and find the same sequence for ever.
    if (at == 0) break;
  }
  why = "no SGR reset";
  return false;
}

}  // namespace testing_support
