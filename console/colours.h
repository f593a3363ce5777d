// The console's colours by name: the 16 of the VGA text palette, a foreground
// kBlinking higher blinks; and the colours of the masked field, which the flows
// draw and the entry repaints.
#pragma once

namespace console {

enum Colour : int {
  kBlack,
  kBlue,
  kGreen,
  kCyan,
  kRed,
  kMagenta,
  kBrown,
  kLightGrey,
  kDarkGrey,
  kLightBlue,
  kLightGreen,
  kLightCyan,
  kLightRed,
  kLightMagenta,
  kYellow,
  kWhite,
};
inline constexpr int kBlinking = 16;

// The prompt before the field, the field's shaded cells, and each typed block.
inline constexpr int kPromptForeground = kWhite;
inline constexpr int kFieldForeground = kYellow;
inline constexpr int kFieldBackground = kRed;
inline constexpr int kTypedForeground = kLightBlue;

}  // namespace console
