// The bytes of one write to the terminal: text and the terminal's own sequences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/linux/terminal_profile.h"
#include "platform/linux/terminfo_format.h"

namespace platform {

// Length of a capability with its parameters filled in; 0 when it is absent.
inline int CapabilityCost(const Capability& capability, int first = 0, int second = 0) {
  char scratch[sizeof capability.text + 32];
  return static_cast<int>(FormatCapability(capability, first, second, scratch, sizeof scratch));
}

// The same, or -1 when the terminal lacks the capability.
inline int CostOrNone(const Capability& capability, int first = 0, int second = 0) {
  const int cost = CapabilityCost(capability, first, second);
  return cost > 0 ? cost : -1;
}

// Nothing is written past the capacity; what does not fit is dropped and noted.
class TerminalBytes {
 public:
  TerminalBytes(std::uint8_t* out, std::size_t capacity) : out_(out), capacity_(capacity) {}

  bool HasRoom(std::size_t length) const { return capacity_ - size_ >= length; }
  void Bytes(const char* bytes, std::size_t length) {
    if (!HasRoom(length)) {
      overflowed_ = true;
      return;
    }
    std::memcpy(out_ + size_, bytes, length);
    size_ += length;
  }
  void Text(const char* text) { Bytes(text, std::strlen(text)); }
  // A capability with its parameters; an absent one sends nothing.
  void Send(const Capability& capability, int first = 0, int second = 0) {
    if (!capability.Present()) return;
    char text[sizeof capability.text + 32];
    const std::size_t length = FormatCapability(capability, first, second, text, sizeof text);
    if (length == 0) {
      overflowed_ = true;
      return;
    }
    Bytes(text, length);
  }
  std::size_t size() const { return size_; }
  // For the sequences that make sense only whole.
  std::size_t Whole() const { return overflowed_ ? 0 : size_; }

 private:
  std::uint8_t* out_;
  std::size_t capacity_;
  std::size_t size_ = 0;
  bool overflowed_ = false;
};

}  // namespace platform
