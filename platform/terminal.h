// The program's life on its controlling terminal: taking it over, and the single
// way out that gives it back.
#pragma once

#include "platform/device.h"

namespace platform {

// Takes over the terminal on standard input and output (raw mode, cursor hidden,
// pending input discarded) and watches for hang-up and termination signals.
// Null when standard input or output is not a terminal.
ConsoleDevice* OpenTerminal();

// Marks break-key presses (interrupt, quit and suspend keys) as trap presses
// instead of letting them stop or suspend the program.
void CatchBreakSignals();

// Writes a line to standard error (for when there is no terminal to draw on).
void ReportToStandardError(const char* text);

// Restores the terminal (when it was opened) and ends the program: with `status`,
// or by the termination signal that asked it to end, re-raised.
[[noreturn]] void EndProgram(int status);

}  // namespace platform
