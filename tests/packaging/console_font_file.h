// The code page 437 font the lock builds for a console of the cell given, from
// the VGA fonts in a folder (console-setup's, as the guest has them), written as a
// PSF file that setfont loads: the QEMU console test's known font for the chart a
// guest draws on a spare console.
#pragma once

#include <string>

#include "platform/linux/psf_font.h"

namespace console_check {

// 0 when written; 1, with the reason printed, when not.
int WriteConsoleFont(const std::string& folder, platform::CellSize cell, const std::string& path);

}  // namespace console_check
