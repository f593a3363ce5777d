// Root's own directory under /run: what must last until the machine restarts, and
// no longer, and what no other user may touch.
#pragma once

#include "platform/own_file.h"

namespace platform {

// Opens the directory, making it (mode 0700) when absent. -1 with `error` when the
// program does not run as root or the directory is not root's alone.
int OpenRunDirectory(FileError& error);

// The lock file that serialises root's saves, opened for locking; -1 with `error`.
int OpenSaveLock(FileError& error);

// What a console's setting kept here by a lock that could not give it back (it
// was killed) came to when a tool gave it back.
enum class KeptSetting { kNoneKept, kGivenBack, kRefused };

}  // namespace platform
