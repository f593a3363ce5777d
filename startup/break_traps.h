// Break keys never stop the lock: they are caught and answered with two bells.
#pragma once

#include "console/console.h"

namespace startup {

void InstallBreakTraps(console::Console& console);
void BreakTrapHandler(console::Console& console);

}  // namespace startup
