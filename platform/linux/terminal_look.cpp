#include "platform/linux/terminal_look.h"

namespace platform {
namespace {

// ANSI colour number of each VGA colour 0..7; 8..15 are the bright ones in the
// same order.
constexpr std::int8_t kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int kBlink = 0x80;
constexpr int kDarkGrey = 8;

int Foreground(int attribute) { return attribute & 0x0F; }
int Background(int attribute) { return (attribute >> 4) & 0x07; }

}  // namespace

Look LookOf(std::uint8_t attribute, int colours) {
  const int foreground = Foreground(attribute);
  const bool bright = foreground >= 8;
  Look look;
  look.blink = (attribute & kBlink) != 0;
  if (colours >= 16) {
    look.foreground = static_cast<std::int8_t>(kAnsiOf[foreground & 7] + (bright ? 8 : 0));
    look.background = kAnsiOf[Background(attribute)];
  } else if (colours >= 8) {
    // Bright through bold, as the PC's own console does it.
    look.foreground = kAnsiOf[foreground & 7];
    look.background = kAnsiOf[Background(attribute)];
    look.bold = bright;
  } else {
    // Without colours: a coloured background stands out in reverse, a bright
    // foreground in bold. Dark grey is the dim one of the bright colours and
    // stays plain, so that a shadow does not outshine what casts it.
    look.reverse = Background(attribute) != 0;
    look.bold = bright && foreground != kDarkGrey;
  }
  return look;
}

Look BlankPart(const Look& look) {
  Look part;
  part.background = look.background;
  part.reverse = look.reverse;
  part.blink = look.blink;  // some consoles show it as a bright background
  // In reverse the foreground is what fills the cell, and bold may brighten it.
  part.bold = look.reverse && look.bold;
  return part;
}

}  // namespace platform
