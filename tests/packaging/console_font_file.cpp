#include "tests/packaging/console_font_file.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace console_check {
namespace {

// The lock's sources for a console font, as it names them.
constexpr const char* kSources[] = {"Uni2-VGA8.psf.gz", "Uni2-VGA14.psf.gz", "Uni2-VGA16.psf.gz",
                                    "Uni2-VGA28x16.psf.gz", "Uni2-VGA32x16.psf.gz"};
constexpr platform::CellSize kSourceCells[] = {{8, 8}, {8, 14}, {8, 16}, {16, 28}, {16, 32}};
constexpr int kSourceCount = sizeof kSources / sizeof kSources[0];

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

int WriteConsoleFont(const std::string& folder, platform::CellSize cell, const std::string& path) {
  if (cell.width < 1 || cell.width > platform::kMaxCellSide || cell.height < 1 || cell.height > platform::kMaxCellSide) {
    std::printf("no cell of %dx%d\n", cell.width, cell.height);
    return 1;
  }
  // The sources in the order the lock tries them for this cell.
  platform::CellSize sizes[kSourceCount];
  int indices[kSourceCount];
  for (int i = 0; i < kSourceCount; ++i) {
    sizes[i] = kSourceCells[i];
    indices[i] = i;
  }
  std::vector<std::string> files;
  files.reserve(kSourceCount);
  std::vector<platform::PsfFont> sources;
  for (int left = kSourceCount; left > 0; --left) {
    const int chosen = platform::ChooseSource(cell, sizes, left);
    const std::string file = folder + "/" + kSources[indices[chosen]];
    sizes[chosen] = sizes[left - 1];
    indices[chosen] = indices[left - 1];
    files.push_back(ReadGzip(file));
    platform::PsfFont source;
    if (!platform::ParsePsf(reinterpret_cast<const std::uint8_t*>(files.back().data()), files.back().size(), source)) {
      std::printf("no PSF font in %s\n", file.c_str());
      return 1;
    }
    sources.push_back(source);
  }
  std::vector<std::uint8_t> glyphs(static_cast<std::size_t>(platform::kCp437Glyphs) * platform::kKernelGlyphRows *
                                   platform::RowBytes(cell.width));
  std::vector<platform::FontMapping> mappings(platform::kCp437Glyphs);
  const std::size_t mapped = platform::BuildCp437Font(sources.data(), static_cast<int>(sources.size()), cell,
                                                      glyphs.data(), mappings.data());
  std::vector<std::uint8_t> psf(glyphs.size() + mappings.size() * 8 + 64);
  const std::size_t length = platform::WritePsf2(cell, platform::kCp437Glyphs, glyphs.data(), mappings.data(), mapped,
                                                 psf.data(), psf.size());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(psf.data()), static_cast<std::streamsize>(length));
  if (length == 0 || !out) {
    std::printf("could not write %s\n", path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace console_check
