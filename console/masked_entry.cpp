#include "console/masked_entry.h"

#include <cstdint>

#include "console/colours.h"
#include "platform/crypto.h"

namespace console {

namespace {

constexpr std::uint8_t kBlank = 0x20;
// The field never runs past this column.
constexpr int kLastFieldColumn = 79;

void PrintGlyph(Console& console, std::uint8_t glyph) {
  const char c = static_cast<char>(glyph);
  console.Print({&c, 1}, false);
}

// Needs a length above 0, or the decrement would wrap. Printing the shade moves the cursor on,
// hence the second step back.
void EraseLast(Console& console, Entry& entry, int row) {
  entry.bytes[--entry.length] = 0;
  console.Locate(row, console.CursorColumn() - 1);
  console.SetColour(kFieldForeground, kFieldBackground);
  PrintGlyph(console, kLightShade);
  console.SetColour(kKeep, kBlack);
  console.Locate(kKeep, console.CursorColumn() - 1);
}

}  // namespace

void Entry::Clear() {
  platform::Wipe(bytes, sizeof bytes);
  length = 0;
}

bool ReadMaskedEntry(Console& console, Entry& entry) {
  entry.Clear();
  const int row = console.CursorRow();
  console.Locate(kKeep, kKeep, 0);
  int room = kEntryCharacters;
  if (kLastFieldColumn + 1 - console.CursorColumn() < room) {
    room = kLastFieldColumn + 1 - console.CursorColumn();
  }

  for (;;) {
    const Key key = console.PollKey();
    if (key.Empty()) {
      if (!console.WaitForKey()) return false;
      continue;
    }
    const std::uint8_t c = key.First();
    if (c == kBackspace) {
      if (entry.length > 0) EraseLast(console, entry, row);
    } else if (c == kBlank) {
      console.Beep();
    } else if (c > kBlank) {
      const int length = static_cast<int>(entry.length);
      if (length < room && entry.length < kMaxEntryLength) {
        console.SetColour(kTypedForeground);
        PrintGlyph(console, kFullBlock);
        entry.bytes[entry.length++] = static_cast<char>(c);
      } else {
        console.Beep();
      }
    } else if (c != kEnter) {
      console.Beep();  // other control characters, and keys without a character
    }
    if (key.length == 1 && c == kEnter) break;
  }

  console.Locate(kKeep, kKeep, 0);
  console.Print({}, true);
  return true;
}

}  // namespace console
