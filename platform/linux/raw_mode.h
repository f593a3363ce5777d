// The terminal's modes for the run.
#pragma once

#include <termios.h>

namespace platform {

// Raw mode for the lock: keys one by one, unechoed, break keys as signals.
termios RawMode(const termios& original);

}  // namespace platform
