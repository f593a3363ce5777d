// The help and version screens.
#pragma once

#include "console/console.h"

namespace screens {

void ShowHelpScreen(console::Console& console);
void ShowVersionScreen(console::Console& console);

}  // namespace screens
