// A console's wrong entries and its halt, remembered until the machine restarts,
// so that a lock that is killed, hung up or started again goes on counting and
// comes back halted, never with fresh attempts.
#pragma once

namespace platform {

class HaltMemory {
 public:
  // The halt of this console is remembered.
  virtual bool Halted() = 0;
  // Remembers the halt of this console; where nothing can be kept, it is not.
  virtual void RecordHalt() = 0;
  // The wrong entries counted on this console; 0 where nothing is kept. The lock
  // asks when it starts, before its first paint: from then on the console's
  // record is there, and keeping a count in it needs no room, so that no count
  // the lock records later is lost to a file system that has filled up meanwhile.
  virtual int WrongEntries() = 0;
  // Keeps `count` as this console's wrong entries; 0 forgets them.
  virtual void RecordWrongEntries(int count) = 0;

 protected:
  ~HaltMemory() = default;
};

// The memory of the terminal on standard input. On Linux it is kept under
// /run/tgwguard, which only root may use; for other users nothing is kept.
HaltMemory& TerminalHaltMemory();

}  // namespace platform
