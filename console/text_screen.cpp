/*
 * Turns printing, tabbing and clearing into changes to one frame of cells. Text goes from Print to
 * PutCharacter, which writes at the cursor in the current colours and calls NewLine when the row
 * is full; NewLine scrolls once the text area is used up. Cursor rows and columns count from 1,
 * the cell arrays from 0.
 */
#include "console/text_screen.h"

namespace console {

namespace {

constexpr int kTextAreaRows = 24;  // rows 1..24 scroll; row 25 never does

}  // namespace

TextScreen::TextScreen() = default;

void TextScreen::ClearScreen() {
  // The current colours fill the screen, so a SetColour meant for the cleared screen has to come
  // before the call.
  const platform::Cell blank{0x20, Attribute(), true};
  for (auto& row : frame_.cells) {
    for (auto& cell : row) cell = blank;
  }
  frame_.cursor_row = 1;
  frame_.cursor_column = 1;
  ++frame_.clears;
  frame_.clear_attribute = blank.attribute;
}

void TextScreen::SetColour(int foreground, int background) {
  if (foreground != kKeep) foreground_ = foreground;
  if (background != kKeep) background_ = background;
}

// Positions are stored unchecked and later index the cells, so a row must be 1 to 25 and a column
// at least 1.
void TextScreen::Locate(int row, int column, int visible) {
  if (row != kKeep) frame_.cursor_row = row;
  if (column != kKeep) frame_.cursor_column = column;
  if (visible != kKeep) frame_.cursor_visible = visible != 0;
}

void TextScreen::Print(std::string_view text, bool newline) {
  // At column 70 there is room for 11 characters; a text of 12 starts on the next row instead of
  // being split. From column 1 it simply wraps.
  const int room = kColumns - frame_.cursor_column + 1;
  if (static_cast<int>(text.size()) > room && frame_.cursor_column != 1) NewLine();
  for (const char c : text) PutCharacter(static_cast<std::uint8_t>(c));
  if (newline) NewLine();
}

void TextScreen::TabTo(int column) {
  if (frame_.cursor_column > column) NewLine();
  while (frame_.cursor_column < column) PutCharacter(0x20);
}

void TextScreen::StartCursorAt(int row, int column) {
  frame_.cursor_row = row < 1 ? 1 : (row > kTextAreaRows ? kTextAreaRows : row);
  frame_.cursor_column = column < 1 ? 1 : (column > kColumns ? kColumns : column);
}

void TextScreen::StoreCell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
  frame_.cells[row - 1][column - 1] = {character, attribute, true};
}

void TextScreen::PutCharacter(std::uint8_t character) {
  // Column 81 is "just beyond column 80": only the next character wraps.
  if (frame_.cursor_column > kColumns) NewLine();
  frame_.cells[frame_.cursor_row - 1][frame_.cursor_column - 1] = {character, Attribute(), true};
  ++frame_.cursor_column;
}

void TextScreen::NewLine() {
  frame_.cursor_column = 1;
  // Row 25, which Locate can set, also lands here, so the cursor goes up to row 24.
  if (frame_.cursor_row >= kTextAreaRows) {
    ScrollTextArea();
    frame_.cursor_row = kTextAreaRows;
  } else {
    ++frame_.cursor_row;
  }
}

void TextScreen::ScrollTextArea() {
  // Works from the top down, so each row is read before it is overwritten.
  for (int row = 0; row + 1 < kTextAreaRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      frame_.cells[row][column] = frame_.cells[row + 1][column];
    }
  }
  const platform::Cell blank{0x20, Attribute(), true};
  for (auto& cell : frame_.cells[kTextAreaRows - 1]) cell = blank;
}

}  // namespace console
