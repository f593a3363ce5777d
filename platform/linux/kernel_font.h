// A Linux virtual console's font as the kernel holds it, read and loaded through
// the console's ioctls, and kept as a PSF file in the run directory (for the
// service that started us, should we be killed, and for the next run).
#pragma once

#include <linux/kd.h>

#include <cstddef>
#include <cstdint>

#include "platform/linux/psf_font.h"

namespace platform {

inline constexpr std::size_t kMaxMappings = 8192;

struct KernelFont {
  CellSize cell;
  int glyph_count = 0;
  std::uint8_t glyphs[kMaxKernelFontBytes];
  unipair map[kMaxMappings];
  std::size_t map_count = 0;
};

// The console's font and Unicode table at `descriptor`; false when it is no
// virtual console or the kernel refuses.
bool GetFont(int descriptor, KernelFont& font);
bool GetUnicodeMap(int descriptor, KernelFont& font);
bool SetFont(int descriptor, CellSize cell, int glyph_count, std::uint8_t* glyphs);
bool SetUnicodeMap(int descriptor, unipair* pairs, std::size_t count);

// The whole font file at `path`, unpacked when it is gzip'd; 0 when unreadable or
// bigger than `capacity`.
std::size_t ReadFontFile(const char* path, std::uint8_t* out, std::size_t capacity);

// A font table as the kernel's pairs, leaving out characters beyond what it maps;
// returns how many were written.
std::size_t ToUnicodePairs(const FontMapping* from, std::size_t count, unipair* to);

// The font kept in the run directory under `name`: read back, written whole (a
// kill never leaves half of one), and removed once given back. The name is shared
// with the service's clean-up.
bool ReadSavedFont(const char* name, KernelFont& font);
void SaveFont(const char* name, const KernelFont& font);
void ForgetSavedFont(const char* name);

}  // namespace platform
