// The 80x25 colour text screen: cells, colour state and cursor, and the operations
// that change them. Pure: drawing it on a terminal is the platform's business.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/frame.h"

namespace console {

inline constexpr int kRows = platform::kScreenRows;
inline constexpr int kColumns = platform::kScreenColumns;
inline constexpr int kKeep = -1;  // an omitted argument: the setting stays as it is

// Code page 437 glyphs the screens use.
inline constexpr std::uint8_t kLightShade = 0xB0;
inline constexpr std::uint8_t kFullBlock = 0xDB;
inline constexpr std::uint8_t kHorizontalLine = 0xC4;
inline constexpr std::uint8_t kUpperHalfBlock = 0xDF;
inline constexpr std::uint8_t kLowerHalfBlock = 0xDC;

// Attribute byte for a foreground 0..31 (16..31 blink) and a background 0..15.
constexpr std::uint8_t AttributeFor(int foreground, int background) {
  return static_cast<std::uint8_t>((foreground >= 16 ? 0x80 : 0) + 16 * (background % 8) +
                                   foreground % 16);
}

class TextScreen {
 public:
  TextScreen();

  void ClearScreen();
  void SetColour(int foreground = kKeep, int background = kKeep);
  void Locate(int row = kKeep, int column = kKeep, int visible = kKeep);
  int CursorRow() const { return frame_.cursor_row; }
  int CursorColumn() const { return frame_.cursor_column; }
  void Print(std::string_view text, bool newline);
  void TabTo(int column);

  // Places the cursor where the system left it; row 25 counts as row 24.
  void StartCursorAt(int row, int column);
  // Stores one cell directly, as a copy into display memory would: neither the
  // cursor nor the colour state changes.
  void StoreCell(int row, int column, std::uint8_t character, std::uint8_t attribute);

  int Foreground() const { return foreground_; }
  int Background() const { return background_; }
  std::uint8_t Attribute() const { return AttributeFor(foreground_, background_); }
  const platform::Cell& At(int row, int column) const {
    return frame_.cells[row - 1][column - 1];
  }
  const platform::Frame& Frame() const { return frame_; }

 private:
  void PutCharacter(std::uint8_t character);
  void NewLine();
  void ScrollTextArea();

  platform::Frame frame_;
  int foreground_ = 7;
  int background_ = 0;
};

}  // namespace console
