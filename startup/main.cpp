// Entry: console, break traps, then the one flow the command line picks.
#include <cstddef>
#include <span>

#include "console/console.h"
#include "platform/halt_memory.h"
#include "platform/own_file.h"
#include "platform/program_life.h"
#include "startup/break_traps.h"
#include "startup/command_word.h"
#include "startup/dispatch.h"

int main(int argc, char** argv) {
  platform::ConsoleDevice* terminal = platform::OpenConsole();
  if (terminal == nullptr) {
    platform::ReportOutsideConsole(platform::NoTerminalReason());
    platform::EndProgram(4);
  }
  console::Console console(*terminal);
  startup::InstallBreakTraps(console);

  // When the path cannot be named, the platform may have another name for the
  // running image; where it has none, the program cannot read its record.
  platform::FilePath program_file;
  platform::FileError path_error;
  if (!platform::OwnExecutablePath(program_file, path_error) && !platform::RunningImagePath(program_file)) {
    const int status = startup::FinishFlow(console, program_file, {flows::Outcome::kFileError, path_error});
    console.Flush();
    platform::EndProgram(status);
  }

  const startup::CommandWord word =
      startup::BuildCommandWord(std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
  const flows::FlowResult result = startup::RunCommand(console, program_file, platform::TerminalHaltMemory(), word);
  const int status = startup::FinishFlow(console, program_file, result);
  console.Flush();
  platform::EndProgram(status);
}
