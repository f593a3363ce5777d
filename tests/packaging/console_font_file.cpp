/*
 * Turns console fonts into one PSF file: the cell size is checked first, then the lock's font is
 * built for it, converted in memory and written out. Each failure prints its reason and returns 1.
 */
#include "tests/packaging/console_font_file.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "tests/support/lock_font.h"

namespace console_check {

int WriteConsoleFont(const std::string& folder, platform::CellSize cell, const std::string& path) {
  if (cell.width < 1 || cell.width > platform::kMaxCellSide || cell.height < 1 || cell.height > platform::kMaxCellSide) {
    std::printf("no cell of %dx%d\n", cell.width, cell.height);
    return 1;
  }
  testing_support::LockFont font;
  std::string why;
  if (!testing_support::BuildLockFont(folder, cell, "", font, why)) {
    std::printf("%s\n", why.c_str());
    return 1;
  }
  std::vector<std::uint8_t> psf(font.glyphs.size() + font.mappings.size() * 8 + 64);
  const std::size_t length = platform::WritePsf2(cell, platform::kCp437Glyphs, font.glyphs.data(), font.mappings.data(),
                                                 font.mapped, psf.data(), psf.size());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(psf.data()), static_cast<std::streamsize>(length));
  // A length of 0 means no font was made. The path is already opened by then, so callers must go
  // by the status, not by the file being there.
  if (length == 0 || !out) {
    std::printf("could not write %s\n", path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace console_check
