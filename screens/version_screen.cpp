/*
 * Shows the version screen from a table built on each call, printed row by row after a clear and a
 * beep.
 */
#include "console/version_texts.h"
#include "screens/screen_steps.h"
#include "screens/screens.h"

namespace screens {

void ShowVersionScreen(console::Console& console) {
  // Underline(41) is as long as the title above it and takes all of kLineGlyphs. The last four
  // rows share one line, since only the final one ends it.
  const ScreenStep steps[] = {
      {15, 9, 0, "TREVOXI GATEWARDS ADDITIONAL INFORMATION:", true},
      {9, 0, 0, Underline(41), true},
      {kKeep, kKeep, 0, "", true},
      {kKeep, kKeep, 0, "", true},
      {15, kKeep, 0, "TGW/RX VERSION:  ", false},
      {7, kKeep, 0, console::ProgramVersion, false},
      {kKeep, kKeep, 0, "/", false},
      {kKeep, kKeep, 0, console::ProgramDate, true},
  };
  console.ClearScreen();
  console.Beep();
  RunSteps(console, steps);
}

}  // namespace screens
