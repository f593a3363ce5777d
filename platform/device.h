// The seam between the text console and the machine it runs on. The real device is
// the controlling terminal (program_life.h opens it); tests put a scripted one in its place.
//
// How a key travels to the flow, and its answer back to the screen:
//
//   Linux: the terminal's bytes on         DOS: the INT 9 handler (dos/break_keys.cpp)
//   standard input; the break keys'        swallows the trapped combinations and marks
//   signals mark traps and wake the        them; other keys go on to the BIOS, whose
//   poll (linux/signals.cpp)               buffer INT 16h reads as character+scan pairs
//              |                                        |
//              +---- ConsoleDevice: Wait, ReadInput, TakeTrapPresses ----+
//                    (linux/terminal.cpp over terminal_line.cpp, dos/console_device.cpp)
//                                         |
//   console::Console::PollKey: the bytes decoded into PC keys as Keyboard() says
//   (console/keys.cpp), Ctrl+Page Up from a terminal made a trap; pending traps run
//   their handler (startup/break_traps.cpp: two bells) at the next step (ServeTraps)
//                                         |
//   ReadMaskedEntry (console/masked_entry.cpp): a block per character into the
//   console's 80x25 cells; the flow (flows/) gets the entry when Enter comes
//                                         |
//   Console::Flush, before every wait: ConsoleDevice::Present(frame). Linux writes
//   the cells that changed as the terminal's sequences (linux/terminal_output.cpp);
//   DOS stores them into video memory at B800h or B000h (dos/video.cpp)
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/frame.h"
#include "platform/key_names.h"

namespace platform {

// The PC timer's input clock (1.193182 MHz): it divides down to the speaker's pitch,
// and 65536 of its periods make one clock tick, about 1/18.2 s.
inline constexpr std::uint32_t kPcTimerHertz = 1'193'182;

// Break-key traps. On Linux signals mark the first three and the console marks
// Ctrl+Page Up when it decodes that key; on DOS the keyboard interrupt marks them all.
enum TrapId : int {
  kTrapInterruptKey = 0,  // Ctrl+C
  kTrapQuitKey = 1,       // Ctrl+\ (Ctrl+Break's place)
  kTrapSuspendKey = 2,    // Ctrl+Z
  kTrapCtrlPageUp = 3,
  kTrapCount = 4,
};

enum class WaitResult { kInput, kTrap, kTimeout, kClosed };

class ConsoleDevice {
 public:
  // Brings the terminal up to date with the frame (only what differs) and flushes.
  virtual void Present(const Frame& frame) = 0;
  // One bell, after any tone still playing.
  virtual void Bell() = 0;
  // Starts a tone once the previous one has ended and returns; tones play back to back.
  virtual void Tone(int hertz, std::int64_t duration_us) = 0;
  // Bytes the keyboard has sent; never blocks. 0 when nothing is waiting.
  virtual std::size_t ReadInput(std::uint8_t* buffer, std::size_t capacity) = 0;
  // Sleeps until input or a trapped press arrives, the terminal goes away, or the
  // timeout (microseconds, negative: none) runs out.
  virtual WaitResult Wait(std::int64_t timeout_us) = 0;
  // Traps pressed since the last call, one bit per TrapId.
  virtual std::uint32_t TakeTrapPresses() = 0;
  // The terminal hung up, reached end of input, or the program was asked to end.
  virtual bool Closed() = 0;
  // Monotonic clock.
  virtual std::int64_t NowMicros() = 0;
  // Whether the terminal can show the whole 80x25 screen.
  virtual bool FitsScreen() = 0;
  // How the keyboard's bytes are to be read.
  virtual const KeyboardProfile& Keyboard() = 0;
  // Where the terminal's cursor stood when the program started (1-based).
  virtual void CursorAtStart(int& row, int& column) = 0;

 protected:
  ~ConsoleDevice() = default;
};

}  // namespace platform
