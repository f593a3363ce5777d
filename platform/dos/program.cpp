// The program's life on DOS: start from the PSP's command tail, take the
// screen, the keyboard and the break keys, and give everything back on the one
// way out, INT 21h function 4Ch with the exit status.
#include "platform/program_life.h"

#include <cstdio>

#include "platform/dos/break_keys.h"
#include "platform/dos/console_device.h"
#include "platform/dos/real_mode.h"
#include "platform/dos/video.h"
#include "platform/option_spellings.h"

namespace platform {

namespace {

constexpr std::uint16_t kCommandTail = 0x80;  // length byte, then the text, ended by CR

dos::PcConsole console;
bool console_open = false;

char program_name[] = "TGWGUARD";
char command_tail[128] = {};

#if defined(TGW_STACK_REPORT)
extern "C" std::uint8_t __bss_end[];
constexpr std::uint16_t kStackTop = 0xFFFC;   // as the start-up code sets it
constexpr std::uint8_t kStackPaint = 0x5A;     // what it painted the free stack with

// The deepest the stack went: the first byte above the data that is no longer
// the start-up code's paint.
void ReportStackPeak() {
  auto lowest = reinterpret_cast<std::uintptr_t>(__bss_end);
  while (lowest < kStackTop && *reinterpret_cast<const volatile std::uint8_t*>(lowest) == kStackPaint) ++lowest;
  char line[64];
  std::snprintf(line, sizeof line, "stack peak %d of %d bytes", static_cast<int>(kStackTop - lowest),
                static_cast<int>(kStackTop - reinterpret_cast<std::uintptr_t>(__bss_end)));
  ReportOutsideConsole(line);
}
#endif

}  // namespace

ConsoleDevice* OpenConsole() {
  console.Open();
  console_open = true;
  return &console;
}

const char* NoTerminalReason() { return "TGWGUARD: no console"; }

void CatchBreakKeys() { dos::TakeBreakKeys(); }

// DOS programs take slash options only.
std::span<const OptionSpelling> PlatformOptionSpellings() { return {}; }

void ReportOutsideConsole(const char* text) {
  dos::WriteThroughDos(text);
  dos::WriteThroughDos("\r\n");
}

// A boot's batch file starts the program again at once after a fault: its
// message stays until it has been read.
constexpr std::int64_t kReadingMicros = 15'000'000;

[[noreturn]] void EndProgram(int status) {
  if (console_open && status != 0) console.HoldForReading(kReadingMicros);
  if (console_open) console.Close();
  dos::RestoreBreakKeys();
#if defined(TGW_STACK_REPORT)
  ReportStackPeak();
#endif
  dos::Registers r;
  r.ax = static_cast<std::uint16_t>(0x4C00 | (status & 0xFF));
  dos::Interrupt<0x21>(r);
  for (;;) {
  }
}

}  // namespace platform

// Called by the start-up code before main: the command tail becomes the one
// argument besides the program's name.
extern "C" char** DosArguments() {
  using namespace platform;
  const std::uint16_t segment = dos::ProgramSegment();
  const std::uint8_t length = dos::ReadFarByte(segment, kCommandTail);
  std::size_t used = 0;
  for (std::uint16_t i = 0; i < length && used + 1 < sizeof command_tail; ++i) {
    const auto c = static_cast<char>(dos::ReadFarByte(segment, static_cast<std::uint16_t>(kCommandTail + 1 + i)));
    if (c == '\r') break;
    command_tail[used++] = c;
  }
  static char* arguments[] = {program_name, command_tail, nullptr};
  return arguments;
}

// Called by the start-up code should main return.
extern "C" [[noreturn]] void DosExit(int status) { platform::EndProgram(status); }
