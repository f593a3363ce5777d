#include "platform/linux/luks_slots.h"

namespace platform {

namespace {

constexpr int kLuks1Slots = 8;

// The number at the start of `text`, moving `text` past it; -1 when there is none.
int TakeNumber(std::string_view& text) {
  int value = -1;
  while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
    value = (value < 0 ? 0 : value * 10) + (text.front() - '0');
    if (value > 1000) return -1;
    text.remove_prefix(1);
  }
  return value;
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

}  // namespace

void LuksSlots::ReadLine(std::string_view line) {
  constexpr std::string_view kVersion = "Version:";
  constexpr std::string_view kLuks1Slot = "Key Slot ";
  if (line.starts_with(kVersion)) {
    // remove_prefix, not substr: the layer links no code that throws.
    line.remove_prefix(kVersion.size());
    std::string_view rest = SkipBlanks(line);
    const int version = TakeNumber(rest);
    slots_ = version == 1 ? kLuks1Slots : version == 2 ? kMostSlots : 0;
    return;
  }
  // A line that is not indented starts a section.
  if (!line.empty() && line.front() != ' ' && line.front() != '\t') in_keyslots_ = line == "Keyslots:";
  std::string_view rest = line;
  int slot = -1;
  if (slots_ == kLuks1Slots && line.starts_with(kLuks1Slot)) {
    rest.remove_prefix(kLuks1Slot.size());
    slot = TakeNumber(rest);
    if (rest != ": ENABLED") return;
  } else if (slots_ == kMostSlots && in_keyslots_ && line.starts_with("  ")) {
    rest = SkipBlanks(rest);
    slot = TakeNumber(rest);
    if (!rest.starts_with(":")) return;
  }
  if (slot >= 0 && slot < slots_) taken_[slot] = true;
}

int LuksSlots::FirstFree() const {
  for (int slot = 0; slot < slots_; ++slot) {
    if (!taken_[slot]) return slot;
  }
  return -1;
}

}  // namespace platform
