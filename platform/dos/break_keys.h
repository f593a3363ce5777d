// The break keys: DOS's own break checking off, Ctrl+Break and Ctrl+C handlers
// that do nothing, and a keyboard interrupt that catches the trapped presses
// before the BIOS sees them; critical errors fail the call instead of offering
// to abort the program. Everything is given back by RestoreBreakKeys.
#pragma once

#include <cstdint>

namespace platform::dos {

void TakeBreakKeys();
void RestoreBreakKeys();
// Traps pressed since the last call, one bit per TrapId.
std::uint32_t TakeTrappedPresses();
// Whether any are waiting, without taking them; for a caller with interrupts off.
bool TrappedPressesWaiting();

}  // namespace platform::dos
