// Runs the flow the command word selects.
#pragma once

#include "console/console.h"
#include "flows/outcome.h"
#include "platform/halt_memory.h"
#include "platform/own_file.h"
#include "startup/command_word.h"

namespace startup {

flows::FlowResult RunCommand(console::Console& console, const platform::FilePath& program_file,
                             platform::HaltMemory& halts, const CommandWord& word);

// The exit status for a flow's outcome; reports file failures on the console.
int FinishFlow(console::Console& console, const platform::FilePath& program_file,
               const flows::FlowResult& result);

}  // namespace startup
