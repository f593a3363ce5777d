// tgw_screen_pictures make|check FOLDER: the README's pictures of the lock.
//
//   lock-console-text.png         a virtual console in VGA text mode: the expected lock
//                                 screen drawn with the 8x16 code page 437 font the lock
//                                 builds from console-setup's VGA fonts (640x400)
//   lock-console-framebuffer.png  a 1280x800 frame buffer: the same screen with the
//                                 16x32 font the lock builds there
//   lock-terminal.png             the built program in a tmux pane (TERM=tmux-256color),
//                                 its capture drawn in xterm's colours with Uni3-Terminus16
//   lock-serial.png               the same under TERM=xterm, the serial unit's terminal
//   lock-dosbox.png               TGWGUARD.EXE in DOSBox: DOSBox's own screenshot
//
// The console pictures are drawn from the expected screen (no virtual console is at
// hand here); the terminal ones from tmux's capture and the DOSBox one from DOSBox,
// each once it matched the expected screen. `check` tells whether the pictures in
// FOLDER still show today's expected screen: the drawn ones pixel for pixel, the
// DOSBox one cell for cell as DOSBox's screens are read.
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/linux/psf_font.h"
#include "tests/dos/dosbox_session.h"
#include "tests/support/expected_screens.h"
#include "tests/support/lock_font.h"
#include "tests/support/screen_differences.h"
#include "tests/support/tmux_steps.h"

namespace {

using namespace std::chrono_literals;
using testing_support::kScreenColumns;
using testing_support::kScreenRows;

constexpr char kFontFolder[] = "/usr/share/consolefonts";
constexpr char kPassword[] = "Pictures1";

// The VGA palette (what a virtual console and DOSBox show) and xterm's 16 colours,
// by VGA colour number.
constexpr std::uint32_t kVgaColours[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
constexpr std::uint32_t kXtermColours[16] = {
    0x000000, 0x0000EE, 0x00CD00, 0x00CDCD, 0xCD0000, 0xCD00CD, 0xCDCD00, 0xE5E5E5,
    0x7F7F7F, 0x5C5CFF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

struct Cell {
  std::uint8_t glyph = ' ';  // code page 437
  int attribute = 0x07;
};
using Screen = std::vector<Cell>;  // row by row

// A picture in the 16 colours of its palette, one byte a pixel.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  const std::uint32_t* palette = kVgaColours;
};

Screen ExpectedLock() {
  Screen screen(kScreenRows * kScreenColumns);
  for (const expected::Segment& segment : expected::kLockPicture) {
    int column = segment.column;
    for (int copy = 0; copy < segment.repeat; ++copy) {
      for (const char c : segment.text) {
        if (column <= kScreenColumns) {
          screen[(segment.row - 1) * kScreenColumns + column - 1] = {static_cast<std::uint8_t>(c),
                                                                     segment.attribute};
        }
        ++column;
      }
    }
  }
  return screen;
}

// Glyphs of one font drawn for the 256 bytes of code page 437.
struct Font {
  platform::CellSize cell;
  std::vector<std::uint8_t> glyphs;  // the kernel's layout: 32 rows a glyph
  bool Bit(std::uint8_t glyph, int x, int y) const {
    const std::size_t row_bytes = static_cast<std::size_t>(platform::RowBytes(cell.width));
    const std::uint8_t* row =
        glyphs.data() + (static_cast<std::size_t>(glyph) * platform::kKernelGlyphRows + y) * row_bytes;
    return (row[x / 8] >> (7 - x % 8)) & 1;
  }
};

// Code page 437 as the lock builds it, after the font named, if any.
bool LoadFont(const std::string& name, platform::CellSize cell, Font& font, std::string& why) {
  testing_support::LockFont built;
  if (!testing_support::BuildLockFont(kFontFolder, cell, name, built, why)) return false;
  font.cell = cell;
  font.glyphs = std::move(built.glyphs);
  return true;
}

// Blinking cells are drawn in their shown phase.
Picture Draw(const Screen& screen, const Font& font, const std::uint32_t* palette) {
  Picture picture;
  picture.width = kScreenColumns * font.cell.width;
  picture.height = kScreenRows * font.cell.height;
  picture.palette = palette;
  picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height, 0);
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell& cell = screen[row * kScreenColumns + column];
      const auto foreground = static_cast<std::uint8_t>(cell.attribute & 0x0F);
      const auto background = static_cast<std::uint8_t>(cell.attribute >> 4 & 0x07);
      for (int y = 0; y < font.cell.height; ++y) {
        for (int x = 0; x < font.cell.width; ++x) {
          const std::size_t at = static_cast<std::size_t>(row * font.cell.height + y) * picture.width +
                                 column * font.cell.width + x;
          picture.pixels[at] = font.Bit(cell.glyph, x, y) ? foreground : background;
        }
      }
    }
  }
  return picture;
}

void PutBig32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift & 0xFF));
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBig32(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  out += typed;
  PutBig32(out, static_cast<std::uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// An 8-bit palette PNG of 16 colours: a text screen packs into a few KB.
bool WritePng(const std::string& path, const Picture& picture) {
  std::string raw;
  for (int y = 0; y < picture.height; ++y) {
    raw.push_back(0);  // no filter
    const std::size_t at = static_cast<std::size_t>(y) * picture.width;
    raw.append(reinterpret_cast<const char*>(picture.pixels.data() + at), static_cast<std::size_t>(picture.width));
  }
  uLongf packed_length = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_length, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_length, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
    return false;
  }
  packed.resize(packed_length);
  std::string header;
  PutBig32(header, static_cast<std::uint32_t>(picture.width));
  PutBig32(header, static_cast<std::uint32_t>(picture.height));
  header += std::string("\x08\x03\x00\x00\x00", 5);  // 8 bits, palette
  std::string palette;
  for (int i = 0; i < 16; ++i) {
    for (int shift = 16; shift >= 0; shift -= 8) palette.push_back(static_cast<char>(picture.palette[i] >> shift & 0xFF));
  }
  std::string png = "\x89PNG\r\n\x1a\n";
  PutChunk(png, "IHDR", header);
  PutChunk(png, "PLTE", palette);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", "");
  return testing_support::WriteWholeFile(path, png);
}

// The colour number of each pixel of a screenshot, as near as the palette has it.
Picture Quantise(const dos_tests::Image& image) {
  Picture picture;
  picture.width = image.width;
  picture.height = image.height;
  picture.pixels.resize(image.pixels.size());
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    long best = -1;
    for (int colour = 0; colour < 16; ++colour) {
      long distance = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const long d = static_cast<long>(image.pixels[i] >> shift & 0xFF) -
                       static_cast<long>(kVgaColours[colour] >> shift & 0xFF);
        distance += d * d;
      }
      if (best < 0 || distance < best) {
        best = distance;
        picture.pixels[i] = static_cast<std::uint8_t>(colour);
      }
    }
  }
  return picture;
}

struct DrawnPicture {
  const char* file;
  const char* font;
  platform::CellSize cell;
  const std::uint32_t* palette;
  const char* term;  // run in tmux under this TERM; null: drawn from the expected screen
};

const DrawnPicture kDrawn[] = {
    {"lock-console-text.png", nullptr, {8, 16}, kVgaColours, nullptr},
    {"lock-console-framebuffer.png", nullptr, {16, 32}, kVgaColours, nullptr},
    {"lock-terminal.png", "Uni3-Terminus16.psf.gz", {8, 16}, kXtermColours, "tmux-256color"},
    {"lock-serial.png", "Uni3-Terminus16.psf.gz", {8, 16}, kXtermColours, "xterm"},
};
constexpr char kDosBoxPicture[] = "lock-dosbox.png";

// The lock as tmux shows it, once it is the expected screen.
bool CaptureLock(const char* term, Screen& screen, std::string& why) {
  testing_support::ProgramInPane copy;
  if (!copy.SetPassword(kPassword)) {
    why = "no password could be set";
    return false;
  }
  testing_support::TmuxSession session(copy.Run({}, term));
  std::string differences = "no capture";
  const bool shown = session.WaitFor([&](const testing_support::PaneCapture& capture) {
    differences = testing_support::Differences(capture, expected::kLockPicture, true);
    return differences.empty();
  });
  if (!shown) {
    why = "the lock in tmux (TERM=" + std::string(term) + ") is not the expected screen:\n" + differences +
          session.Error();
    return false;
  }
  const testing_support::PaneCapture& capture = session.LastCapture();
  screen.assign(kScreenRows * kScreenColumns, Cell{});
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const testing_support::PaneCell& cell = capture.At(row, column);
      screen[(row - 1) * kScreenColumns + column - 1] = {
          static_cast<std::uint8_t>(cell.glyph < 0 || !cell.reported ? ' ' : cell.glyph), cell.attribute};
    }
  }
  return true;
}

// TGWGUARD.EXE's first start sets the password; its second is the lock.
bool ShootDosBox(dos_tests::Image& shot, std::string& why) {
  dos_tests::DosBoxSession dosbox({"TGWGUARD.EXE", "TGWGUARD.EXE"});
  if (!dosbox.Start()) {
    why = "DOSBox did not start: " + dosbox.Error();
    return false;
  }
  const auto shows = [&](std::span<const expected::Segment> segments, bool whole_screen) {
    return dosbox.WaitFor([&](const dos_tests::Image& image) {
      return dos_tests::Differences(dosbox.Reader(), image, segments, whole_screen).empty();
    });
  };
  int status = -1;
  if (!shows(expected::kFirstSetupScreen, true) || !dosbox.TypeEntry(kPassword, 6, 16) ||
      !shows(expected::kVerifyPrompt, false) || !dosbox.TypeEntry(kPassword, 7, 19) ||
      !dosbox.WaitForStatus(status, 0, 60s) || !shows(expected::kLockPicture, true)) {
    why = "TGWGUARD.EXE did not come to the lock: " + dosbox.LastScreen().Describe();
    return false;
  }
  shot = dosbox.LastShot();
  return true;
}

int Make(const std::string& folder) {
  std::string why;
  for (const DrawnPicture& drawn : kDrawn) {
    Font font;
    Screen screen = ExpectedLock();
    if (!LoadFont(drawn.font == nullptr ? "" : drawn.font, drawn.cell, font, why) ||
        (drawn.term != nullptr && !CaptureLock(drawn.term, screen, why))) {
      std::fprintf(stderr, "%s: %s\n", drawn.file, why.c_str());
      return 1;
    }
    if (!WritePng(folder + "/" + drawn.file, Draw(screen, font, drawn.palette))) return 1;
    std::printf("%s\n", drawn.file);
  }
  dos_tests::Image shot;
  if (!ShootDosBox(shot, why)) {
    std::fprintf(stderr, "%s: %s\n", kDosBoxPicture, why.c_str());
    return 1;
  }
  if (!WritePng(folder + "/" + kDosBoxPicture, Quantise(shot))) return 1;
  std::printf("%s\n", kDosBoxPicture);
  return 0;
}

// Every pixel's colour from the palette the picture was written with.
bool SamePixels(const dos_tests::Image& image, const Picture& picture) {
  if (image.width != picture.width || image.height != picture.height) return false;
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    if (image.pixels[i] != picture.palette[picture.pixels[i]]) return false;
  }
  return true;
}

int Check(const std::string& folder) {
  int status = 0;
  std::string why;
  for (const DrawnPicture& drawn : kDrawn) {
    Font font;
    dos_tests::Image image;
    if (!LoadFont(drawn.font == nullptr ? "" : drawn.font, drawn.cell, font, why) || !dos_tests::ReadPng(folder + "/" + drawn.file, image, why)) {
      std::printf("%s: %s\n", drawn.file, why.c_str());
      status = 1;
    } else if (!SamePixels(image, Draw(ExpectedLock(), font, drawn.palette))) {
      std::printf("%s no longer shows the expected lock screen: make it again (scripts/pictures.sh)\n", drawn.file);
      status = 1;
    } else {
      std::printf("%s shows the expected lock screen\n", drawn.file);
    }
  }
  // DOSBox's glyphs are learnt from DOSBox itself, as its tests read its screens.
  dos_tests::Image image;
  dos_tests::DosBoxSession dosbox({});
  if (!dos_tests::ReadPng(folder + "/" + kDosBoxPicture, image, why) || !dosbox.Start()) {
    std::printf("%s: %s%s\n", kDosBoxPicture, why.c_str(), dosbox.Error().c_str());
    return 1;
  }
  const std::string differences = dos_tests::Differences(dosbox.Reader(), image, expected::kLockPicture, true);
  if (!differences.empty()) {
    std::printf("%s no longer shows the expected lock screen:\n%s", kDosBoxPicture, differences.c_str());
    return 1;
  }
  std::printf("%s shows the expected lock screen\n", kDosBoxPicture);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode == "make") return Make(argv[2]);
  if (mode == "check") return Check(argv[2]);
  std::fprintf(stderr, "usage: %s make|check FOLDER\n", argv[0]);
  return 64;
}
