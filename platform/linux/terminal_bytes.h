// The bytes of one write to the terminal: text, numbers and "ESC [" sequences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {

inline int DigitCount(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// Length of TerminalBytes::Control(count, ...).
inline int ControlCost(int count) { return 3 + (count == 1 ? 0 : DigitCount(count)); }

// Length of TerminalBytes::Position(row, column).
inline int PositionCost(int row, int column) {
  if (column == 0) return row == 0 ? 3 : 3 + DigitCount(row + 1);
  return 4 + DigitCount(row + 1) + DigitCount(column + 1);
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
  void Number(int value) {
    char digits[4];
    int count = 0;
    do {
      digits[3 - count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0 && count < 4);
    Bytes(digits + 4 - count, static_cast<std::size_t>(count));
  }
  // "ESC [ count final", a count of 1 left out as every terminal takes it then.
  void Control(int count, char final) {
    Text("\033[");
    if (count != 1) Number(count);
    Bytes(&final, 1);
  }
  // The cursor to a 0-based cell, as short as the sequence allows.
  void Position(int row, int column) {
    Text("\033[");
    if (row > 0 || column > 0) Number(row + 1);
    if (column > 0) {
      Text(";");
      Number(column + 1);
    }
    Text("H");
  }
  // Parameters of one SGR, separated as they are added.
  void Parameter(int value, bool& first) {
    if (!first) Text(";");
    first = false;
    Number(value);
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
