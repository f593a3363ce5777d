// The system's record of what happens at the lock, for its owner to read later:
// each start of the lock, wrong entry, halt and unlock, and each password set or
// changed, with the console's name. What is noted is only the event and its
// numbers, so no entry and no part of one can reach the log. Noting never waits
// and never fails the flow: a note the system cannot take is lost.
#pragma once

namespace platform {

enum class LockEvent {
  kLockStarted,     // `number` wrong entries of `of` counted already
  kStartedHalted,   // started on a console whose halt is remembered
  kWrongEntry,      // the `number`th of `of`
  kHalted,          // after `number` wrong entries
  kUnlocked,
  kPasswordSet,     // by the first setup
  kPasswordChanged,
  kChangeRefused,   // the old password was wrong
};

#if defined(TGW_DOS)
// DOS keeps no system log, and its one 64 KiB segment has no bytes to spare for
// calls that do nothing.
inline void NoteInSystemLog(LockEvent, int = 0, int = 0) {}
#else
void NoteInSystemLog(LockEvent event, int number = 0, int of = 0);
#endif

}  // namespace platform
