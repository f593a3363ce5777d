#include "tests/support/sgr.h"

#include <utility>

namespace testing_support {
namespace {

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

// VGA number of a colour; `bright` for a foreground drawn bold.
int VgaOf(const SgrColour& colour, int default_vga, bool bright) {
  switch (colour.kind) {
    case SgrColour::kDefault:
      return bright ? default_vga | 8 : default_vga;
    case SgrColour::kRgb:
      return NearestVga(colour.value);
    case SgrColour::kIndexed:
      break;
  }
  const int index = static_cast<int>(colour.value);
  if (index < 8) return kVgaOfAnsi[index] | (bright ? 8 : 0);
  if (index < 16) return kVgaOfAnsi[index - 8] | 8;
  return NearestVga(PaletteRgb(index));
}

// The parameters a terminal in the writer's range acts on.
bool Known(int v) {
  return v <= 1 || v == 5 || v == 7 || v == 22 || v == 25 || v == 27 || (v >= 30 && v <= 37) || v == 39 ||
         (v >= 40 && v <= 47) || v == 49 || (v >= 90 && v <= 97);
}

}  // namespace

int SgrColour::Ansi() const {
  if (kind == kDefault) return -1;
  return kind == kIndexed && value < 16 ? static_cast<int>(value) : -2;
}

int Rendition::Attribute() const {
  int fg = VgaOf(foreground, 7, bold);
  int bg = VgaOf(background, 0, false) & 7;
  if (reverse) std::swap(fg, bg);
  return (blink ? 0x80 : 0) | (bg & 7) << 4 | (fg & 15);
}

void Rendition::Apply(std::string_view parameters) {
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
      SgrColour& target = v == 38 ? foreground : background;
      if (i + 2 < count && values[i + 1] == 5) {
        target = {SgrColour::kIndexed, static_cast<std::uint32_t>(values[i + 2])};
        i += 2;
      } else if (i + 4 < count && values[i + 1] == 2) {
        target = {SgrColour::kRgb,
                  static_cast<std::uint32_t>(values[i + 2] << 16 | values[i + 3] << 8 | values[i + 4])};
        i += 4;
      }
      other = true;  // the frame writer sends only the 16 colours
    } else {
      ApplyOne(v);
    }
  }
}

void Rendition::ApplyOne(int v) {
  if (v == 0)
    *this = Rendition{};
  else if (v == 1)
    bold = true;
  else if (v == 22)
    bold = false;
  else if (v == 5)
    blink = true;
  else if (v == 25)
    blink = false;
  else if (v == 7)
    reverse = true;
  else if (v == 27)
    reverse = false;
  else if (v >= 30 && v <= 37)
    foreground = {SgrColour::kIndexed, static_cast<std::uint32_t>(v - 30)};
  else if (v == 39)
    foreground = {};
  else if (v >= 40 && v <= 47)
    background = {SgrColour::kIndexed, static_cast<std::uint32_t>(v - 40)};
  else if (v == 49)
    background = {};
  else if (v >= 90 && v <= 97)
    foreground = {SgrColour::kIndexed, static_cast<std::uint32_t>(v - 90 + 8)};
  else if (v >= 100 && v <= 107)
    background = {SgrColour::kIndexed, static_cast<std::uint32_t>(v - 100 + 8)};
  // Rapid blink, bright backgrounds and every other rendition: shown, but never
  // what the frame writer asks for.
  if (v == 6) blink = true;
  if (v == 6 || v >= 100 || !Known(v)) other = true;
}

}  // namespace testing_support
