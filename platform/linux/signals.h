// Signals of the terminal session. The handlers only record what arrived and
// wake the waiting loop through a self-pipe; everything else happens at the next
// step of the program.
#pragma once

#include <cstdint>

namespace platform {

// Events a handler records, one bit each. The break keys use the bits of their
// TrapId, so their presses can be handed on as they are.
enum SessionEvent : std::uint32_t {
  kEventInterruptKey = 1u << 0,  // SIGINT
  kEventQuitKey = 1u << 1,       // SIGQUIT
  kEventSuspendKey = 1u << 2,    // SIGTSTP
  kEventHangUp = 1u << 8,        // SIGHUP
  kEventEnd = 1u << 9,           // a termination signal (which one: EndSignal)
  kEventResize = 1u << 10,       // SIGWINCH
  kEventContinued = 1u << 11,    // SIGCONT: we were stopped, someone may have reset the modes
};

inline constexpr std::uint32_t kBreakKeyEvents = kEventInterruptKey | kEventQuitKey | kEventSuspendKey;

// Hang-up, termination, resize and continue handlers; terminal stops ignored.
// The break signals are held (blocked) until CatchBreakKeys, so a press that
// comes before the traps are set is answered then instead of ending the program.
void InstallSessionSignals();

// The read end of the self-pipe: readable after any recorded signal.
int WakeDescriptor();
// Empties the self-pipe. Called before the flags are checked, so a signal that
// comes after the check still leaves a byte that ends the next poll.
void DrainWakeups();

bool EventPending(std::uint32_t events);
// Clears and returns those of `events` that were recorded.
std::uint32_t TakeEvents(std::uint32_t events);

// The first termination signal that arrived; 0 when none did.
int EndSignal();

// Ends the program by `signal` with its default action, as if we had not caught it.
[[noreturn]] void RaiseWithDefaultAction(int signal);

}  // namespace platform
