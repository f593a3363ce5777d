// What the program changes on a Linux virtual console for its run, and gives back:
// the keyboard read as key codes (the break traps matched on them), a font that
// makes the console 80x25 and draws every glyph of the screens, the console's
// output decoded as UTF-8 whatever its charmap, and a watch on the console's
// contents so that what something else writes over them is mended. On any other
// terminal it changes nothing.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/linux/console_font.h"
#include "platform/linux/console_watch.h"
#include "platform/linux/terminal_output.h"
#include "platform/linux/vt_keyboard.h"
#include "platform/linux/vt_output_mode.h"

namespace platform {

// Where the 80x25 screen sits on a virtual console of `rows` x `columns` cells, as
// 0-based `top` and `left`: centred, to the nearest cell, on a larger console. The
// pixels its cells leave over lie at the right and the bottom, so of two places
// equally near the middle in cells the one to the right (or below) is nearer in
// pixels.
void CentredScreen(int rows, int columns, int& top, int& left);

class VirtualConsole {
 public:
  // Takes the keyboard at `input` as key codes. False, changing nothing, when it
  // is no virtual console.
  bool TakeKeyboard(int input) { return keyboard_.Take(input); }
  bool KeyboardTaken() const { return keyboard_.Taken(); }
  // Reads the keys as character and scan code pairs, keeping the trapped presses
  // for TakeKeyTraps. `got` is what read returned.
  std::size_t ReadKeys(int input, std::uint8_t* buffer, std::size_t capacity, ssize_t& got) {
    return keyboard_.Read(input, buffer, capacity, traps_, got);
  }
  // The trapped presses read from the key codes since the last call.
  std::uint32_t TakeKeyTraps() {
    const std::uint32_t traps = traps_;
    traps_ = 0;
    return traps;
  }

  // Loads the fitting font when the console at `output` needs one; true when it
  // loaded one, so the console's size may have changed.
  bool FitFont(int output) { return font_.Fit(output); }

  // Has the console at `output` decode what is written to it as UTF-8 from now on.
  void TakeOutput(int output) { output_.Take(output); }
  // Before each frame: the console at `output` switched to UTF-8 again, should
  // something else have switched it back.
  void BeforeFrame(int output) { output_.Keep(output); }

  // Watches the console's contents from now on.
  void Watch(int output) { watch_.Open(output); }
  // To be polled for POLLPRI; -1 when nothing is watched.
  int WatchDescriptor() const { return watch_.Descriptor(); }
  // What the console shows now is the program's own drawing.
  void Remember() { watch_.Remember(); }
  // Something else changed the console: a font loaded over ours is replaced again
  // (everything to be drawn anew, as the cells' glyphs may have moved, and
  // `resized` set), else the cells it wrote over, where `writer` places the
  // screen, are to be written again; what it wrote beside the screen has the
  // whole display erased and drawn anew. True when `writer` has something to
  // write again.
  bool Mend(int output, FrameWriter& writer, bool& resized);

  // Gives the keyboard at `input`, and the output mode and the font at `output`
  // back as found.
  void GiveBack(int input, int output) {
    keyboard_.GiveBack(input);
    output_.GiveBack(output);
    font_.GiveBack(output);
  }

 private:
  ConsoleFont font_;
  VtKeyboard keyboard_;
  VtOutputMode output_;
  std::uint32_t traps_ = 0;  // trapped presses read from the key codes
  ConsoleWatch watch_;
};

}  // namespace platform
