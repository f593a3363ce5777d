// Runs one of the system's tools (cryptsetup, update-initramfs) with the secrets
// it needs handed over through pipes, never through a file or its command line,
// and with all it writes taken into a pipe of its own, so that none of it reaches
// the lock's screen.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/linux/luks_slots.h"

namespace platform {

struct ToolOutput {
  char* last_line;            // the last line the tool wrote that holds anything ("" when none)
  std::size_t capacity;
  LuksSlots* header = nullptr;  // where given, every line goes to it too
};

// Runs `command` (found through PATH, ended by a null) with `input` on its standard
// input and `key` on descriptor 3 (named to it as /proc/self/fd/3). True when it
// ended with status 0; false, with `error_code` set to an errno value when it could
// not be started at all.
bool RunTool(const char* const command[], std::string_view input, std::string_view key, ToolOutput output,
             int& error_code);

}  // namespace platform
