#include "platform/linux/console_font.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/linux/console_watch.h"
#include "platform/linux/glyph_shaping.h"
#include "platform/linux/psf_font.h"
#include "platform/linux/run_directory.h"

namespace platform {
namespace {

constexpr char kFontDir[] = "/usr/share/consolefonts/";

struct SourceFont {
  const char* file;
  CellSize cell;
};

// console-setup's VGA fonts: the PC's own glyphs, code page 437 among them.
constexpr SourceFont kSources[] = {
    {"Uni2-VGA8.psf.gz", {8, 8}},       {"Uni2-VGA14.psf.gz", {8, 14}},
    {"Uni2-VGA16.psf.gz", {8, 16}},     {"Uni2-VGA28x16.psf.gz", {16, 28}},
    {"Uni2-VGA32x16.psf.gz", {16, 32}},
};
constexpr int kSourceCount = sizeof kSources / sizeof kSources[0];

// The glyphs beyond ASCII that the screens draw: blocks, half blocks, the rule and
// the field's shade. A console font without one of them shows another glyph there.
constexpr char32_t kDrawnGlyphs[] = {0x2588, 0x2580, 0x2584, 0x2500, 0x2591};

constexpr std::size_t kMaxMappings = 8192;
// A whole font of the largest kind with a full table, as a file.
constexpr std::size_t kMaxFileBytes = kMaxKernelFontBytes + kMaxMappings * 4 + 64;

struct KernelFont {
  CellSize cell;
  int glyph_count = 0;
  std::uint8_t glyphs[kMaxKernelFontBytes];
  unipair map[kMaxMappings];
  std::size_t map_count = 0;
};

// Fixed storage: a console's font is far too big for the stack.
KernelFont own_font;
KernelFont current_font;
std::uint8_t file_bytes[kMaxFileBytes];
// Every source font at once, unpacked: together about 100 KiB.
std::uint8_t source_bytes[256 * 1024];
std::uint8_t built_glyphs[static_cast<std::size_t>(kCp437Glyphs) * kKernelGlyphRows * 4];
FontMapping mappings[kMaxMappings];

// The console's name ("tty3") when `descriptor` is a virtual console.
bool VirtualConsoleName(int descriptor, char* name, std::size_t capacity) {
  const unsigned number = VirtualConsoleNumber(descriptor);
  if (number == 0) return false;
  std::snprintf(name, capacity, "tty%u", number);
  return true;
}

std::size_t ReadSmallFile(const char* path, char* out, std::size_t capacity) {
  const int file = ::open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return 0;
  const ssize_t got = ::read(file, out, capacity - 1);
  ::close(file);
  out[got > 0 ? got : 0] = '\0';
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// The names the kernel's text-mode console drivers give themselves.
constexpr const char* kTextAdapters[] = {"VGA", "EGA", "CGA", "MDA"};

// VGA text consoles keep their cells: a console bound to a text-mode driver is
// never refitted to another size. The frame buffer's own "bound" mark is not asked
// for: it shows only once the take-over that resized the console (and woke us) is over.
bool TextModeConsole() {
  for (int index = 0; index < 8; ++index) {
    char path[64];
    char text[128];
    std::snprintf(path, sizeof path, "/sys/class/vtconsole/vtcon%d/bind", index);
    if (ReadSmallFile(path, text, sizeof text) == 0 || text[0] != '1') continue;
    std::snprintf(path, sizeof path, "/sys/class/vtconsole/vtcon%d/name", index);
    if (ReadSmallFile(path, text, sizeof text) == 0) continue;
    for (const char* adapter : kTextAdapters) {
      if (std::strstr(text, adapter) != nullptr) return true;
    }
  }
  return false;
}

bool GetFont(int descriptor, KernelFont& font) {
  console_font_op operation = {};
  operation.op = KD_FONT_OP_GET;
  operation.width = kMaxCellSide;
  operation.height = kMaxCellSide;
  operation.charcount = kMaxKernelGlyphs;
  operation.data = font.glyphs;
  if (::ioctl(descriptor, KDFONTOP, &operation) != 0) return false;
  font.cell = {static_cast<int>(operation.width), static_cast<int>(operation.height)};
  font.glyph_count = static_cast<int>(operation.charcount);
  return true;
}

bool GetUnicodeMap(int descriptor, KernelFont& font) {
  unimapdesc map = {static_cast<unsigned short>(kMaxMappings), font.map};
  if (::ioctl(descriptor, GIO_UNIMAP, &map) != 0) return false;
  font.map_count = map.entry_ct;
  return true;
}

bool Maps(const KernelFont& font, char32_t code_point) {
  for (std::size_t i = 0; i < font.map_count; ++i) {
    if (font.map[i].unicode == code_point) return true;
  }
  return false;
}

// A font of 512 glyphs leaves VGA text mode 8 foreground colours; one without a
// glyph the screens draw shows something else in its place.
bool SpoilsThePicture(const KernelFont& font) {
  if (font.glyph_count > kCp437Glyphs) return true;
  for (char32_t code_point : kDrawnGlyphs) {
    if (!Maps(font, code_point)) return true;
  }
  return false;
}

bool SetFont(int descriptor, CellSize cell, int glyph_count, std::uint8_t* glyphs) {
  console_font_op operation = {};
  operation.op = KD_FONT_OP_SET;
  operation.width = static_cast<unsigned>(cell.width);
  operation.height = static_cast<unsigned>(cell.height);
  operation.charcount = static_cast<unsigned>(glyph_count);
  operation.data = glyphs;
  return ::ioctl(descriptor, KDFONTOP, &operation) == 0;
}

bool SetUnicodeMap(int descriptor, unipair* pairs, std::size_t count) {
  unimapinit fresh = {};
  if (::ioctl(descriptor, PIO_UNIMAPCLR, &fresh) != 0) return false;
  unimapdesc map = {static_cast<unsigned short>(count), pairs};
  return ::ioctl(descriptor, PIO_UNIMAP, &map) == 0;
}

// The whole file open at `descriptor` (taken over), unpacked when it is gzip'd; 0
// when unreadable or too big.
std::size_t ReadFontFrom(int descriptor, std::uint8_t* out, std::size_t capacity) {
  if (descriptor < 0) return 0;
  gzFile file = ::gzdopen(descriptor, "rb");
  if (file == nullptr) {
    ::close(descriptor);
    return 0;
  }
  std::size_t length = 0;
  for (;;) {
    const int got = ::gzread(file, out + length, static_cast<unsigned>(capacity - length));
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
    if (length == capacity) {
      length = 0;
      break;
    }
  }
  ::gzclose(file);
  return length;
}

std::size_t ReadFontFile(const char* path, std::uint8_t* out, std::size_t capacity) {
  return ReadFontFrom(::open(path, O_RDONLY | O_CLOEXEC), out, capacity);
}

// The console's own font waits in the run directory while the lock runs, for the
// service to give back should we be killed; the file's name is shared with the
// service's clean-up script. -1 when the directory cannot be had.
int OpenFontDirectory() {
  FileError unused;
  return OpenRunDirectory(unused);
}

std::size_t ToUnicodePairs(const FontMapping* from, std::size_t count, unipair* to) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (from[i].code_point > 0xFFFF) continue;  // beyond what the kernel maps
    to[kept++] = {static_cast<unsigned short>(from[i].code_point), from[i].glyph};
  }
  return kept;
}

bool ReadSavedFont(const char* name, KernelFont& font) {
  const int directory = OpenFontDirectory();
  if (directory < 0) return false;
  const std::size_t length =
      ReadFontFrom(::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC), file_bytes, sizeof file_bytes);
  ::close(directory);
  PsfFont parsed;
  if (length == 0 || !ParsePsf(file_bytes, length, parsed)) return false;
  font.cell = parsed.cell;
  font.glyph_count = parsed.glyph_count;
  ToKernelLayout(parsed, font.glyphs);
  const std::size_t count = FontMappings(parsed, mappings, kMaxMappings);
  font.map_count = ToUnicodePairs(mappings, count, font.map);
  return true;
}

// Written whole under another name first, so that a kill never leaves half a font.
void SaveFont(const char* name, const KernelFont& font) {
  for (std::size_t i = 0; i < font.map_count; ++i) mappings[i] = {font.map[i].unicode, font.map[i].fontpos};
  const std::size_t length =
      WritePsf2(font.cell, font.glyph_count, font.glyphs, mappings, font.map_count, file_bytes, sizeof file_bytes);
  if (length == 0) return;
  const int directory = OpenFontDirectory();
  if (directory < 0) return;
  char temporary[48];
  std::snprintf(temporary, sizeof temporary, "%s.new", name);
  const int file = ::openat(directory, temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) {
    ::close(directory);
    return;
  }
  std::size_t done = 0;
  while (done < length) {
    const ssize_t written = ::write(file, file_bytes + done, length - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  const bool whole = done == length && ::fsync(file) == 0;
  ::close(file);
  if (!whole || ::renameat(directory, temporary, directory, name) != 0) ::unlinkat(directory, temporary, 0);
  ::close(directory);
}

// Tells our font from any other loaded since.
std::uint32_t loaded_sum = 0;

std::uint32_t GlyphSum(CellSize cell, int glyph_count, const std::uint8_t* glyphs) {
  const std::size_t length = static_cast<std::size_t>(glyph_count) * kKernelGlyphRows * RowBytes(cell.width);
  return static_cast<std::uint32_t>(::crc32(0, glyphs, static_cast<uInt>(length)));
}

// Builds and loads the code page 437 font of `cell`: each glyph from the best
// source that has it, as no single one of the fonts has them all.
bool LoadFittingFont(int descriptor, CellSize cell) {
  CellSize sizes[kSourceCount];
  int indices[kSourceCount];
  int left = kSourceCount;
  for (int i = 0; i < kSourceCount; ++i) {
    sizes[i] = kSources[i].cell;
    indices[i] = i;
  }
  PsfFont parsed[kSourceCount];
  int parsed_count = 0;
  std::size_t used = 0;
  while (left > 0) {
    const int chosen = ChooseSource(cell, sizes, left);
    const SourceFont& source = kSources[indices[chosen]];
    sizes[chosen] = sizes[left - 1];
    indices[chosen] = indices[left - 1];
    --left;
    char path[128];
    std::snprintf(path, sizeof path, "%s%s", kFontDir, source.file);
    const std::size_t length = ReadFontFile(path, source_bytes + used, sizeof source_bytes - used);
    if (length == 0 || !ParsePsf(source_bytes + used, length, parsed[parsed_count])) continue;
    used += length;
    ++parsed_count;
  }
  const std::size_t count = BuildCp437Font(parsed, parsed_count, cell, built_glyphs, mappings);
  if (count == 0) return false;
  unipair* pairs = current_font.map;  // free once the current cell is known
  const std::size_t pair_count = ToUnicodePairs(mappings, count, pairs);
  if (!SetFont(descriptor, cell, kCp437Glyphs, built_glyphs)) return false;
  SetUnicodeMap(descriptor, pairs, pair_count);
  loaded_sum = GlyphSum(cell, kCp437Glyphs, built_glyphs);
  return true;
}

}  // namespace

bool ConsoleFont::TakeOwnFont(int descriptor) {
  if (!GetFont(descriptor, own_font) || !GetUnicodeMap(descriptor, own_font)) return false;
  SaveFont(saved_name_, own_font);
  held_ = true;
  return true;
}

bool ConsoleFont::Fit(int descriptor) {
  char name[16];
  if (!VirtualConsoleName(descriptor, name, sizeof name)) return false;
  if (!looked_) {
    looked_ = true;
    std::snprintf(saved_name_, sizeof saved_name_, "font-%s.psf", name);
    // A run that was killed left its console in our font: that file is its own.
    held_ = ReadSavedFont(saved_name_, own_font);
  }
  winsize size = {};
  if (::ioctl(descriptor, TIOCGWINSZ, &size) != 0) return false;
  if (!GetFont(descriptor, current_font) || !GetUnicodeMap(descriptor, current_font)) return false;
  CellSize cell = TextModeConsole() ? CellSize{} : CellFor80x25(size.ws_col, size.ws_row, current_font.cell);
  // A console of the right size keeps its cell, in our glyphs where its own spoil the picture.
  if (cell.width == 0 && SpoilsThePicture(current_font)) cell = current_font.cell;
  if (cell.width == 0) return false;
  // A font loaded over ours while we ran (console-setup's, by udev) is the
  // console's own from now on. Before our first load, the console holds a killed
  // run's font when one was kept.
  const bool ours = held_ && (loaded_sum == 0 || GlyphSum(current_font.cell, current_font.glyph_count,
                                                          current_font.glyphs) == loaded_sum);
  if ((!held_ || !ours) && !TakeOwnFont(descriptor)) return false;
  return LoadFittingFont(descriptor, cell);
}

void ConsoleFont::GiveBack(int descriptor) {
  if (!held_) return;
  if (!SetFont(descriptor, own_font.cell, own_font.glyph_count, own_font.glyphs)) return;
  SetUnicodeMap(descriptor, own_font.map, own_font.map_count);
  const int directory = OpenFontDirectory();
  if (directory >= 0) {
    ::unlinkat(directory, saved_name_, 0);
    ::close(directory);
  }
  held_ = false;
}

}  // namespace platform
