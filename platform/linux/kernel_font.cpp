#include "platform/linux/kernel_font.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>

#include "platform/linux/run_directory.h"

namespace platform {
namespace {

// A whole font of the largest kind with a full table, as a file.
constexpr std::size_t kMaxFileBytes = kMaxKernelFontBytes + kMaxMappings * 4 + 64;

// Fixed storage: a kept font is far too big for the stack.
std::uint8_t file_bytes[kMaxFileBytes];
FontMapping file_mappings[kMaxMappings];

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

// The console's own font waits in the run directory while the lock runs, for the
// service to give back should we be killed; the file's name is shared with the
// service's clean-up script. -1 when the directory cannot be had.
int OpenFontDirectory() {
  FileError unused;
  return OpenRunDirectory(unused);
}

}  // namespace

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

std::size_t ReadFontFile(const char* path, std::uint8_t* out, std::size_t capacity) {
  return ReadFontFrom(::open(path, O_RDONLY | O_CLOEXEC), out, capacity);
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
  const std::size_t count = FontMappings(parsed, file_mappings, kMaxMappings);
  font.map_count = ToUnicodePairs(file_mappings, count, font.map);
  return true;
}

// Written whole under another name first, so that a kill never leaves half a font.
void SaveFont(const char* name, const KernelFont& font) {
  for (std::size_t i = 0; i < font.map_count; ++i) file_mappings[i] = {font.map[i].unicode, font.map[i].fontpos};
  const std::size_t length =
      WritePsf2(font.cell, font.glyph_count, font.glyphs, file_mappings, font.map_count, file_bytes, sizeof file_bytes);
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

void ForgetSavedFont(const char* name) {
  const int directory = OpenFontDirectory();
  if (directory < 0) return;
  ::unlinkat(directory, name, 0);
  ::close(directory);
}

}  // namespace platform
