// The frame writer's attributes and character set: set through the profile's
// sequences, only where they change.
#include <cstring>

#include "platform/linux/terminal_bytes.h"
#include "platform/linux/terminal_output.h"

namespace platform {

// Whether the cell can be written with the terminal's attributes and character
// set as they are.
bool FrameWriter::DrawsUnchanged(const Cell& cell) const {
  if (!look_known_) return false;
  const TerminalGlyph& glyph = glyphs_[cell.character];
  const Look& look = looks_[cell.attribute];
  if (glyph.blank) return BlankPart(look_) == BlankPart(look);
  return look_ == look && line_drawing_ == (glyph.line_drawing ? 1 : 0);
}

// Every attribute back to the terminal's default.
void FrameWriter::ResetLook(TerminalBytes& out) {
  const TerminalSequences& sequences = profile_.sequences;
  out.Send(sequences.reset_attributes);
  look_ = Look{};
  look_known_ = true;
  if (!uses_line_drawing_) return;
  // Some resets leave the alternate set too; one chosen by an attribute is lost.
  const char* reset = sequences.reset_attributes.text;
  const char* exit = sequences.exit_line_drawing.text;
  const std::size_t enter_length = std::strlen(sequences.enter_line_drawing.text);
  if (std::strstr(reset, exit) != nullptr) {
    line_drawing_ = 0;
  } else if (enter_length > 0 && sequences.enter_line_drawing.text[enter_length - 1] == 'm') {
    line_drawing_ = -1;
  }
}

// Sets the terminal's attributes for a cell. Attributes are only ever turned off
// by a reset, the one way every terminal has.
void FrameWriter::SetLook(const Look& look, bool blank, TerminalBytes& out) {
  if (look_known_ && look_ == look) return;
  if (blank && look_known_ && BlankPart(look_) == BlankPart(look)) return;
  const bool turns_off = !look_known_ || (look_.bold && !look.bold) ||
                         (look_.reverse && !look.reverse) || (look_.blink && !look.blink) ||
                         (look_.foreground >= 0 && look.foreground < 0) ||
                         (look_.background >= 0 && look.background < 0);
  if (turns_off) ResetLook(out);
  const TerminalSequences& sequences = profile_.sequences;
  if (look.bold && !look_.bold) out.Send(sequences.bold);
  if (look.reverse && !look_.reverse) out.Send(sequences.reverse);
  if (look.blink && !look_.blink) out.Send(sequences.blink);
  if (look.foreground >= 0 && look.foreground != look_.foreground) {
    out.Send(sequences.foreground_colour, look.foreground);
  }
  if (look.background >= 0 && look.background != look_.background) {
    out.Send(sequences.background_colour, look.background);
  }
  look_ = look;
}

void FrameWriter::SetLineDrawing(bool on, TerminalBytes& out) {
  if (!uses_line_drawing_ || line_drawing_ == (on ? 1 : 0)) return;
  out.Send(on ? profile_.sequences.enter_line_drawing : profile_.sequences.exit_line_drawing);
  line_drawing_ = on ? 1 : 0;
}

}  // namespace platform
