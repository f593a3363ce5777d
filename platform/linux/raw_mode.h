// The terminal's modes for the run.
#pragma once

#include <termios.h>

namespace platform {

// Raw mode for the lock: keys one by one, unechoed, break keys as signals.
termios RawMode(const termios& original);

// Whether the modes that decide how keys arrive and output is shown agree.
bool SameInputModes(const termios& a, const termios& b);

}  // namespace platform
