// Turning what tmux shows back into the text screen's terms: code page 437 glyphs
// and VGA attributes.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "tests/support/sgr.h"
#include "tests/support/tmux_session.h"

namespace testing_support {
namespace {

// Unicode of every code page 437 byte.
constexpr char16_t kCp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    ' ', '!', '"', '#', '$', '%', '&', '\'', '(', ')', '*', '+', ',', '-', '.', '/',
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', ':', ';', '<', '=', '>', '?',
    '@', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',
    'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '[', '\\', ']', '^', '_',
    '`', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
    'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '{', '|', '}', '~', 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t Utf8Length(unsigned char lead) {
  // The highest threshold comes first because longer leads also pass the lower tests. A
  // continuation byte, 80h to BFh, falls through to 1.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Needs at least one byte and does not validate: the number of bytes passed in, not the lead,
// decides how many lead bits count.
char32_t DecodeUtf8(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() == 1) return lead;
  // The mask keeps the lead's payload: 1Fh for two bytes, 0Fh for three, 07h for four. C3h A9h
  // gives 3, then 3 << 6 | 29h = E9h.
  char32_t code = lead & (0x7F >> bytes.size());
  for (std::size_t i = 1; i < bytes.size(); ++i) code = code << 6 | (bytes[i] & 0x3F);
  return code;
}

// Parses one row; the rendition carries over from row to row as on a terminal.
bool ParseRow(std::string_view line, Rendition& rendition, PaneCell (&cells)[kPaneColumns],
              std::string& why) {
  int column = 0;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '\033') {
      if (i + 1 < line.size() && line[i + 1] == '[') {
        std::size_t end = i + 2;
        while (end < line.size() && !(line[end] >= 0x40 && line[end] <= 0x7E)) ++end;
        // Only SGR changes the rendition; other control sequences are skipped without effect.
        if (end < line.size() && line[end] == 'm') rendition.Apply(line.substr(i + 2, end - i - 2));
        // For a sequence with no final byte, end is the line's size, so this goes past it and ends
        // the loop.
        i = end + 1;
      } else {
        i += 2;  // a two-byte escape; tmux sends none that touch cells
      }
      continue;
    }
    // Clipped to what is left of the line, so a character cut off at its end cannot push i beyond
    // it.
    const std::size_t length = std::min(Utf8Length(static_cast<unsigned char>(line[i])), line.size() - i);
    // Checked when a character arrives, not after the 80th, so that escapes following a full row
    // are still applied.
    if (column >= kPaneColumns) {
      why = "a row holds more than 80 cells";
      return false;
    }
    PaneCell& cell = cells[column++];
    cell.text = std::string(line.substr(i, length));
    // Becomes -1 for a character outside code page 437; the cell's text still keeps its original
    // bytes.
    cell.glyph = Cp437FromCodePoint(DecodeUtf8(cell.text));
    cell.attribute = rendition.Attribute();
    // Tells a cell tmux printed from one that a short row never reached; both would otherwise look
    // blank.
    cell.reported = true;
    i += length;
  }
  return true;
}

}  // namespace

// Inverts the table once, on the first call, and then looks code points up: U+00E9 gives 82h. Byte
// 0 is left out, so U+0000 gives -1 like any unknown character.
int Cp437FromCodePoint(char32_t code_point) {
  static const std::map<char32_t, int> kByCodePoint = [] {
    std::map<char32_t, int> map;
    for (int byte = 255; byte >= 1; --byte) map[kCp437[byte]] = byte;  // ASCII wins over look-alikes
    return map;
  }();
  const auto found = kByCodePoint.find(code_point);
  return found == kByCodePoint.end() ? -1 : found->second;
}

// Clears the result, then parses row by row with one shared rendition. A failure returns early
// with the reason in why, possibly after some cells were filled; valid is set only after exactly
// 25 good rows.
bool ParseCapture(std::string_view printed, PaneCapture& out, std::string& why) {
  out = PaneCapture{};
  Rendition rendition;
  int row = 0;
  while (!printed.empty()) {
    const std::size_t end = printed.find('\n');
    const std::string_view line = printed.substr(0, end);
    if (row >= kPaneRows) {
      why = "more than 25 rows";
      return false;
    }
    if (!ParseRow(line, rendition, out.cells[row], why)) return false;
    ++row;
    // Dropping the newline with its row means a final newline adds no 26th row, while an empty
    // line in between still counts as one.
    printed = end == std::string_view::npos ? std::string_view{} : printed.substr(end + 1);
  }
  if (row != kPaneRows) {
    why = "captured " + std::to_string(row) + " rows, not 25";
    return false;
  }
  out.valid = true;
  return true;
}

// Rows and columns count from 1. The range is cut at the right edge, so column 79 with length 5
// gives two characters. The result holds code page 437 bytes, not UTF-8.
std::string PaneCapture::Text(int row, int column, int length) const {
  std::string text;
  for (int c = column; c < column + length && c <= kPaneColumns; ++c) {
    const PaneCell& cell = At(row, c);
    text += !cell.reported ? ' ' : cell.glyph < 0 ? '?' : static_cast<char>(cell.glyph);
  }
  return text;
}

// Meant for failure messages: each row is shown with its original UTF-8 text between bars,
// followed by its attribute runs.
std::string PaneCapture::Describe() const {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "cursor at row " + std::to_string(cursor_row) + ", column " +
                     std::to_string(cursor_column) + (cursor_visible ? ", shown\n" : ", hidden\n");
  for (int row = 1; row <= kPaneRows; ++row) {
    text += (row < 10 ? " " : "") + std::to_string(row) + " |";
    for (int column = 1; column <= kPaneColumns; ++column) {
      const PaneCell& cell = At(row, column);
      text += cell.reported ? cell.text : " ";
    }
    text += "|";
    // Attributes as runs: "1-32:1F".
    for (int start = 1; start <= kPaneColumns;) {
      // The bound is tested first, so the comparison never asks for column 81.
      int end = start;
      while (end < kPaneColumns && At(row, end + 1).attribute == At(row, start).attribute) ++end;
      const int a = At(row, start).attribute;
      // Two hex digits, background with blink first: attribute 1Fh over columns 1 to 32 prints as
      // 1-32:1F.
      text +=
          " " + std::to_string(start) + "-" + std::to_string(end) + ":" + kHex[a >> 4 & 15] + kHex[a & 15];
      start = end + 1;
    }
    text += "\n";
  }
  return text;
}

}  // namespace testing_support
