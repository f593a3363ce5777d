// The program's life on its console: taking it over, and the single way out
// that gives it back. On Linux the console is the controlling terminal; on DOS
// the PC's screen, keyboard and speaker.
#pragma once

#include "platform/device.h"

namespace platform {

// Takes over the console. Linux: the terminal on standard input and output (raw
// mode, cursor hidden, pending input discarded), watching for hang-up and
// termination signals; null when either is not a terminal, or when the terminal
// cannot be put into raw mode without echo (then nothing has been read from it).
// DOS: video memory by the BIOS video mode, the BIOS keyboard, the speaker; never
// null.
ConsoleDevice* OpenConsole();

// Why OpenConsole gave null, as a line for standard error.
const char* NoTerminalReason();

// Marks break-key presses as trap presses instead of letting them stop or
// suspend the program. Linux: the interrupt, quit and suspend keys. DOS: DOS's
// break check off, Ctrl+C, Ctrl+Break and Ctrl+Page Up caught at the keyboard.
void CatchBreakKeys();

// Writes a line where it is seen without the console: standard error on Linux,
// DOS's standard output on DOS.
void ReportOutsideConsole(const char* text);

// Gives back the console and everything taken for the break keys (when they
// were taken), then ends the program: with `status`, or on Linux by the
// termination signal that asked it to end, re-raised.
[[noreturn]] void EndProgram(int status);

}  // namespace platform
