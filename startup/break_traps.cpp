/*
 * Has the platform report break keys as trap presses, then gives the console a handler that beeps
 * twice and returns.
 */
#include "startup/break_traps.h"

#include "platform/program_life.h"

namespace startup {

void InstallBreakTraps(console::Console& console) {
  platform::CatchBreakKeys();
  console.SetTrapHandler(&BreakTrapHandler);
}

void BreakTrapHandler(console::Console& console) {
  console.Beep();
  console.Beep();
}

}  // namespace startup
