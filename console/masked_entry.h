// The masked password field: typed keys show as blocks, never as themselves.
#pragma once

#include <cstddef>

#include "console/console.h"

namespace console {

// The most characters an entry holds: fewer where the field meets the screen's edge.
inline constexpr int kEntryCharacters = 15;
inline constexpr std::size_t kMaxEntryLength = 80;

struct Entry {
  char bytes[kMaxEntryLength] = {};
  std::size_t length = 0;
  std::string_view View() const { return {bytes, length}; }
  void Clear();  // wipes what was typed
};

// Collects keys until Enter, into a field from the cursor that stays on the screen.
// False when the terminal is lost before Enter.
bool ReadMaskedEntry(Console& console, Entry& entry);

}  // namespace console
