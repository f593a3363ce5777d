// Turning what tmux shows back into the text screen's terms: code page 437 glyphs
// and VGA attributes.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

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

// VGA colour of each ANSI colour 0..7 (the inverse of the program's mapping).
constexpr int kVgaOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The VGA palette, for colours tmux reports as RGB or as a 256-colour index.
constexpr std::uint32_t kVgaRgb[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

int NearestVga(std::uint32_t rgb) {
  int best = 0;
  long best_distance = -1;
  for (int vga = 0; vga < 16; ++vga) {
    long distance = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const long d =
          static_cast<long>((rgb >> shift) & 0xFF) - static_cast<long>((kVgaRgb[vga] >> shift) & 0xFF);
      distance += d * d;
    }
    if (best_distance < 0 || distance < best_distance) {
      best = vga;
      best_distance = distance;
    }
  }
  return best;
}

// RGB of a colour of the 256-colour palette beyond the first 16.
std::uint32_t PaletteRgb(int index) {
  if (index >= 232) {
    const std::uint32_t grey = static_cast<std::uint32_t>(8 + 10 * (index - 232));
    return grey << 16 | grey << 8 | grey;
  }
  constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  const int cube = index - 16;
  return static_cast<std::uint32_t>(kLevels[cube / 36] << 16 | kLevels[cube / 6 % 6] << 8 |
                                    kLevels[cube % 6]);
}

struct Colour {
  enum Kind { kDefault, kIndexed, kRgb } kind = kDefault;
  std::uint32_t value = 0;  // ANSI index 0..255, or RGB
};

// VGA number of a colour; `bright` for a foreground drawn bold.
int VgaOf(const Colour& colour, int default_vga, bool bright) {
  switch (colour.kind) {
    case Colour::kDefault:
      return bright ? default_vga | 8 : default_vga;
    case Colour::kRgb:
      return NearestVga(colour.value);
    case Colour::kIndexed:
      break;
  }
  const int index = static_cast<int>(colour.value);
  if (index < 8) return kVgaOfAnsi[index] | (bright ? 8 : 0);
  if (index < 16) return kVgaOfAnsi[index - 8] | 8;
  return NearestVga(PaletteRgb(index));
}

struct Rendition {
  Colour foreground;
  Colour background;
  bool bold = false;
  bool blink = false;
  bool reverse = false;

  int Attribute() const {
    int fg = VgaOf(foreground, 7, bold);
    int bg = VgaOf(background, 0, false) & 7;
    if (reverse) std::swap(fg, bg);
    return (blink ? 0x80 : 0) | (bg & 7) << 4 | (fg & 15);
  }

  // One SGR sequence's parameters, as tmux writes them.
  void Apply(std::string_view parameters) {
    int values[32];
    int count = 0;
    int current = 0;
    for (const char c : parameters) {
      if (c >= '0' && c <= '9') {
        current = current * 10 + (c - '0');
      } else if (count < 31) {
        values[count++] = current;
        current = 0;
      }
    }
    values[count++] = current;
    for (int i = 0; i < count; ++i) {
      const int v = values[i];
      if (v == 38 || v == 48) {
        Colour& target = v == 38 ? foreground : background;
        if (i + 2 < count && values[i + 1] == 5) {
          target = {Colour::kIndexed, static_cast<std::uint32_t>(values[i + 2])};
          i += 2;
        } else if (i + 4 < count && values[i + 1] == 2) {
          target = {Colour::kRgb,
                    static_cast<std::uint32_t>(values[i + 2] << 16 | values[i + 3] << 8 | values[i + 4])};
          i += 4;
        }
      } else {
        ApplyOne(v);
      }
    }
  }

  void ApplyOne(int v) {
    if (v == 0)
      *this = Rendition{};
    else if (v == 1)
      bold = true;
    else if (v == 22)
      bold = false;
    else if (v == 5 || v == 6)
      blink = true;
    else if (v == 25)
      blink = false;
    else if (v == 7)
      reverse = true;
    else if (v == 27)
      reverse = false;
    else if (v >= 30 && v <= 37)
      foreground = {Colour::kIndexed, static_cast<std::uint32_t>(v - 30)};
    else if (v == 39)
      foreground = {};
    else if (v >= 40 && v <= 47)
      background = {Colour::kIndexed, static_cast<std::uint32_t>(v - 40)};
    else if (v == 49)
      background = {};
    else if (v >= 90 && v <= 97)
      foreground = {Colour::kIndexed, static_cast<std::uint32_t>(v - 90 + 8)};
    else if (v >= 100 && v <= 107)
      background = {Colour::kIndexed, static_cast<std::uint32_t>(v - 100 + 8)};
  }
};

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

char32_t DecodeUtf8(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() == 1) return lead;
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
        if (end < line.size() && line[end] == 'm') rendition.Apply(line.substr(i + 2, end - i - 2));
        i = end + 1;
      } else {
        i += 2;  // a two-byte escape; tmux sends none that touch cells
      }
      continue;
    }
    const std::size_t length = std::min(Utf8Length(static_cast<unsigned char>(line[i])), line.size() - i);
    if (column >= kPaneColumns) {
      why = "a row holds more than 80 cells";
      return false;
    }
    PaneCell& cell = cells[column++];
    cell.text = std::string(line.substr(i, length));
    cell.glyph = Cp437FromCodePoint(DecodeUtf8(cell.text));
    cell.attribute = rendition.Attribute();
    cell.reported = true;
    i += length;
  }
  return true;
}

}  // namespace

int Cp437FromCodePoint(char32_t code_point) {
  static const std::map<char32_t, int> kByCodePoint = [] {
    std::map<char32_t, int> map;
    for (int byte = 255; byte >= 1; --byte) map[kCp437[byte]] = byte;  // ASCII wins over look-alikes
    return map;
  }();
  const auto found = kByCodePoint.find(code_point);
  return found == kByCodePoint.end() ? -1 : found->second;
}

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
    printed = end == std::string_view::npos ? std::string_view{} : printed.substr(end + 1);
  }
  if (row != kPaneRows) {
    why = "captured " + std::to_string(row) + " rows, not 25";
    return false;
  }
  out.valid = true;
  return true;
}

std::string PaneCapture::Text(int row, int column, int length) const {
  std::string text;
  for (int c = column; c < column + length && c <= kPaneColumns; ++c) {
    const PaneCell& cell = At(row, c);
    text += !cell.reported ? ' ' : cell.glyph < 0 ? '?' : static_cast<char>(cell.glyph);
  }
  return text;
}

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
      int end = start;
      while (end < kPaneColumns && At(row, end + 1).attribute == At(row, start).attribute) ++end;
      const int a = At(row, start).attribute;
      text +=
          " " + std::to_string(start) + "-" + std::to_string(end) + ":" + kHex[a >> 4 & 15] + kHex[a & 15];
      start = end + 1;
    }
    text += "\n";
  }
  return text;
}

}  // namespace testing_support
