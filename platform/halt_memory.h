// Whether a console's lock has halted, remembered until the machine restarts, so
// that a lock that is killed or hung up in its halt comes back halted, not with
// fresh attempts.
#pragma once

namespace platform {

class HaltMemory {
 public:
  // The halt of this console is remembered.
  virtual bool Halted() = 0;
  // Remembers the halt of this console; where nothing can be kept, it is not.
  virtual void RecordHalt() = 0;

 protected:
  ~HaltMemory() = default;
};

// The memory of the terminal on standard input. On Linux it is kept under
// /run/tgwguard, which only root may use; for other users nothing is kept.
HaltMemory& TerminalHaltMemory();

}  // namespace platform
