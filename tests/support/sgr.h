// Select Graphic Rendition as a terminal keeps it from one SGR sequence to the
// next, for every test that reads colours back: from tmux's captures and from what
// the program wrote. The one place that knows what each parameter does.
#pragma once

#include <cstdint>
#include <string_view>

namespace testing_support {

struct SgrColour {
  enum Kind { kDefault, kIndexed, kRgb } kind = kDefault;
  std::uint32_t value = 0;  // ANSI index 0..255, or RGB

  // ANSI 0..15 for one of the 16 colours, -1 for the terminal's default, -2 for
  // any other (256-colour or RGB).
  int Ansi() const;
};

struct Rendition {
  SgrColour foreground;
  SgrColour background;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  // Set by any rendition the frame writer never sends (underline, rapid blink,
  // 256 colours...); cleared by a reset like the rest.
  bool other = false;

  // One SGR sequence's parameters (what stands between ESC [ and m).
  void Apply(std::string_view parameters);
  // As a VGA attribute: blink 80h, background in bits 4-6, foreground in 0-3; a
  // bold default or dark foreground is drawn bright.
  int Attribute() const;

 private:
  void ApplyOne(int value);
};

}  // namespace testing_support
