/*
 * Builds a code page 437 font for one cell size out of gzipped PSF fonts in a folder. It first
 * settles the order of the sources, then unpacks and parses each of them, and only then fills the
 * caller's font, so a failure leaves that font untouched.
 */
#include "tests/support/lock_font.h"

#include <zlib.h>

namespace testing_support {
namespace {

// The lock's sources for a console font (platform/linux/console_font.cpp).
constexpr const char* kSources[] = {"Uni2-VGA8.psf.gz", "Uni2-VGA14.psf.gz", "Uni2-VGA16.psf.gz",
                                    "Uni2-VGA28x16.psf.gz", "Uni2-VGA32x16.psf.gz"};
// Width and height of each kSources entry, index for index; the two arrays must grow together, as
// kSourceCount comes from the names alone.
constexpr platform::CellSize kSourceCells[] = {{8, 8}, {8, 14}, {8, 16}, {16, 28}, {16, 32}};
constexpr int kSourceCount = sizeof kSources / sizeof kSources[0];

// Empty when the file cannot be opened; a read error ends the loop and keeps the bytes unpacked so
// far. Neither is reported here: ParsePsf judges the result.
std::string ReadGzip(const std::string& path) {
  std::string bytes;
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  char buffer[65536];
  for (int got; (got = gzread(file, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(got));
  gzclose(file);
  return bytes;
}

}  // namespace

bool BuildLockFont(const std::string& folder, platform::CellSize cell, const std::string& first, LockFont& font,
                   std::string& why) {
  std::vector<std::string> names;
  if (!first.empty()) names.push_back(first);
  platform::CellSize sizes[kSourceCount];
  int indices[kSourceCount];
  for (int i = 0; i < kSourceCount; ++i) {
    sizes[i] = kSourceCells[i];
    indices[i] = i;
  }
  // Ranks the sources by asking for the best of those left; the last entry then fills the chosen
  // slot. With 5 left and slot 2 chosen, entry 4 moves to slot 2 and the next round sees 4
  // entries.
  for (int left = kSourceCount; left > 0; --left) {
    const int chosen = platform::ChooseSource(cell, sizes, left);
    names.push_back(kSources[indices[chosen]]);
    sizes[chosen] = sizes[left - 1];
    indices[chosen] = indices[left - 1];
  }
  std::vector<std::string> files;
  // Keeps push_back from moving strings whose data() has already gone to ParsePsf.
  files.reserve(names.size());
  std::vector<platform::PsfFont> sources;
  for (const std::string& name : names) {
    files.push_back(ReadGzip(folder + "/" + name));
    platform::PsfFont source;
    if (!platform::ParsePsf(reinterpret_cast<const std::uint8_t*>(files.back().data()), files.back().size(), source)) {
      why = "no PSF font in " + folder + "/" + name;
      return false;
    }
    sources.push_back(source);
  }
  font.cell = cell;
  // Sized before the call below, which gets bare pointers; each glyph takes kKernelGlyphRows rows
  // whatever the cell's height.
  font.glyphs.assign(static_cast<std::size_t>(platform::kCp437Glyphs) * platform::kKernelGlyphRows *
                         platform::RowBytes(cell.width),
                     0);
  font.mappings.assign(platform::kCp437Glyphs, {});
  font.mapped = platform::BuildCp437Font(sources.data(), static_cast<int>(sources.size()), cell, font.glyphs.data(),
                                         font.mappings.data());
  return true;
}

}  // namespace testing_support
