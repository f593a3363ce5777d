// How a flow ended; the program's entry turns it into the exit status.
#pragma once

#include "store/password_store.h"

namespace flows {

enum class Outcome {
  kUnlocked,         // the right password was typed
  kPasswordSet,      // first setup stored a password
  kPasswordChanged,  // the password change stored a new one
  kChangeRejected,   // the old password was wrong
  kScreenShown,      // the help or version screen was shown
  kStartOver,        // first setup: the two entries differed
  kRecordMissing,    // the program file holds no marker
  kFileError,        // reading or writing the program file failed
  kCheckFailed,      // a password could not be checked (no memory for the hash)
  kCheckNeverHere,   // the record's hash needs more memory than this machine's can have
  kTerminalLost,     // the terminal hung up or the program was asked to end
  kSetUnconfirmed,   // a password was stored and shown as set, but the disk did not confirm it
  kDiskKeyFailed,    // the disk's key slot could not follow a password change: nothing changed
  kDiskKeyHalfway,   // ...and the old record could not be put back: the new password is set
  kDiskKeyExtraSlot, // ...undone, but the new password's slot could not be removed again
};

struct FlowResult {
  Outcome outcome;
  platform::FileError error = {};  // for kFileError, kSetUnconfirmed and the disk's key slot
};

}  // namespace flows
