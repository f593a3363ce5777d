// The encrypted disk whose key slot holds the lock's password too, where the owner
// made the lock the disk's unlock prompt at boot. The slot holds exactly the bytes
// the verifier compares, so the keys that pass the lock open the disk. DOS has no
// such disk (kGuardedDisks is false there): nothing is guarded and every step is a
// success that does nothing.
#pragma once

#include <string_view>

#include "platform/own_file.h"
#include "platform/sizes.h"

namespace platform {

class DiskKey {
 public:
  // At the boot's prompt: the right entry's compared bytes handed on to open the
  // disk (Linux: written to the descriptor that the boot's key script named in
  // TGWGUARD_KEY_FD). Nothing where no one asked for them.
  virtual void HandOn(std::string_view password) = 0;

  // A password change must change the disk's slot with the record.
  virtual bool Guarded() = 0;
  // The disk as its failures name it.
  virtual const char* Name() = 0;
  // Why the failed step failed: the last line its tool gave, or why the step
  // refused before running it; "" when there is nothing to tell.
  virtual const char* Detail() = 0;
  // The lock's own key slot: of the slots recorded as the lock's, the one that
  // `password` opens, checked against the disk's header. False, with nothing
  // changed, when the record names none or none of them opens: a slot is never
  // taken on a guess, since another with the same bytes may be the owner's.
  virtual bool FindLockSlot(std::string_view password, int& slot, FileError& error) = 0;
  // Adds a key slot for `added`, opened by `existing`, in the lowest slot the
  // header has free (`slot`). It is recorded beside `kept` before it is added,
  // so that after a kill at any step the record names it.
  virtual bool AddKey(std::string_view existing, std::string_view added, int kept, int& slot,
                      FileError& error) = 0;
  // Brings the boot's copy of the program (the initramfs) up to date with the record.
  virtual bool RefreshBoot(FileError& error) = 0;
  // Removes key slot `slot` by its number, `remaining` (which another slot holds)
  // authorising it; then `kept` alone is recorded as the lock's.
  virtual bool RemoveSlot(int slot, std::string_view remaining, int kept, FileError& error) = 0;

 protected:
  ~DiskKey() = default;
};

DiskKey& GuardedDisk();

}  // namespace platform
