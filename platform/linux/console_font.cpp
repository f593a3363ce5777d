#include "platform/linux/console_font.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "platform/linux/console_watch.h"
#include "platform/linux/glyph_shaping.h"
#include "platform/linux/kernel_font.h"
#include "platform/linux/psf_font.h"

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

// Fixed storage: a console's font is far too big for the stack.
KernelFont own_font;
KernelFont current_font;
// Every source font at once, unpacked: together about 100 KiB.
std::uint8_t source_bytes[256 * 1024];
std::uint8_t built_glyphs[static_cast<std::size_t>(kCp437Glyphs) * kKernelGlyphRows * 4];
FontMapping mappings[kCp437Glyphs];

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

// The visible pixels of the frame buffer behind the virtual console at
// `descriptor`: the cells leave up to a cell over at the right and the bottom, so
// its size in cells alone may hide room for a larger cell. Zero when there is no
// frame buffer or its pixels do not make the console's cells (a rotated console).
PixelSize ScreenPixels(int descriptor, const winsize& size, CellSize cell) {
  const unsigned number = VirtualConsoleNumber(descriptor);
  int frame_buffer = ::open("/dev/fb0", O_RDONLY | O_CLOEXEC);
  if (frame_buffer < 0 || cell.width <= 0 || cell.height <= 0) {
    if (frame_buffer >= 0) ::close(frame_buffer);
    return {};
  }
  fb_con2fbmap map = {number, 0};
  if (::ioctl(frame_buffer, FBIOGET_CON2FBMAP, &map) == 0 && map.framebuffer != 0) {
    ::close(frame_buffer);
    char path[32];
    std::snprintf(path, sizeof path, "/dev/fb%u", map.framebuffer);
    frame_buffer = ::open(path, O_RDONLY | O_CLOEXEC);
    if (frame_buffer < 0) return {};
  }
  fb_var_screeninfo screen = {};
  const bool known = ::ioctl(frame_buffer, FBIOGET_VSCREENINFO, &screen) == 0;
  ::close(frame_buffer);
  const int width = static_cast<int>(screen.xres);
  const int height = static_cast<int>(screen.yres);
  if (!known || width / cell.width != size.ws_col || height / cell.height != size.ws_row) return {};
  return {width, height};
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
  CellSize cell = TextModeConsole() ? CellSize{}
                                    : CellFor80x25(size.ws_col, size.ws_row, current_font.cell,
                                                   ScreenPixels(descriptor, size, current_font.cell));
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

KeptSetting GiveBackKeptFont(int descriptor, const char* console) {
  char name[48];
  std::snprintf(name, sizeof name, "font-%s.psf", console);
  if (!ReadSavedFont(name, own_font)) return KeptSetting::kNoneKept;
  if (!SetFont(descriptor, own_font.cell, own_font.glyph_count, own_font.glyphs)) return KeptSetting::kRefused;
  SetUnicodeMap(descriptor, own_font.map, own_font.map_count);
  ForgetSavedFont(name);
  return KeptSetting::kGivenBack;
}

void ConsoleFont::GiveBack(int descriptor) {
  if (!held_) return;
  if (!SetFont(descriptor, own_font.cell, own_font.glyph_count, own_font.glyphs)) return;
  SetUnicodeMap(descriptor, own_font.map, own_font.map_count);
  ForgetSavedFont(saved_name_);
  held_ = false;
}

}  // namespace platform
