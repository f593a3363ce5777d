// The masked password field: typed keys show as blocks, never as themselves.
#pragma once

#include <cstddef>

#include "console/console.h"

namespace console {

inline constexpr int kEntryLimit = 14;  // lets an entry hold 15 characters
inline constexpr std::size_t kMaxEntryLength = 80;

struct Entry {
  char bytes[kMaxEntryLength] = {};
  std::size_t length = 0;
  std::string_view View() const { return {bytes, length}; }
  void Clear();  // wipes what was typed
};

// Collects keys until Enter. `limit` may be lowered so the field stays on the
// screen. False when the terminal is lost before Enter.
bool ReadMaskedEntry(Console& console, Entry& entry, int& limit);

}  // namespace console
