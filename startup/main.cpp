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

  // When the path cannot be named (the file was replaced under us), the running
  // image is still readable, so the lock still locks; a save there fails and says so.
  platform::FilePath program_file;
  platform::FileError path_error;
  if (!platform::OwnExecutablePath(program_file, path_error)) {
    constexpr char kRunningImage[] = "/proc/self/exe";
    static_assert(sizeof kRunningImage <= sizeof program_file.text);
    for (std::size_t i = 0; i < sizeof kRunningImage; ++i) program_file.text[i] = kRunningImage[i];
  }

  const startup::CommandWord word =
      startup::BuildCommandWord(std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
  const flows::FlowResult result = startup::RunCommand(console, program_file, platform::TerminalHaltMemory(), word);
  const int status = startup::FinishFlow(console, program_file, result);
  console.Flush();
  platform::EndProgram(status);
}
