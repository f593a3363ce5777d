// The code page 437 font the lock builds for a console's cell, from the VGA fonts
// in a folder (console-setup's): for the README's pictures, and as the QEMU console
// test's known font for the chart a guest draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/glyph_shaping.h"
#include "platform/linux/psf_font.h"

namespace testing_support {

struct LockFont {
  platform::CellSize cell;
  std::vector<std::uint8_t> glyphs;  // the kernel's layout: 32 rows a glyph
  std::vector<platform::FontMapping> mappings;
  std::size_t mapped = 0;  // mappings filled
};

// Each byte by its Unicode character from the first source that has it, scaled to
// `cell`: `first` (a file in `folder`, a terminal's font that may lack a few block
// glyphs) when not empty, then the lock's own sources in the order it tries them.
// False, with `why`, when a source cannot be read.
bool BuildLockFont(const std::string& folder, platform::CellSize cell, const std::string& first, LockFont& font,
                   std::string& why);

}  // namespace testing_support
