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
  // The last line the failed step's tool gave, or "" when it gave none.
  virtual const char* Detail() = 0;
  // Adds a key slot for `added`, opened by `existing`.
  virtual bool AddKey(std::string_view existing, std::string_view added, FileError& error) = 0;
  // Brings the boot's copy of the program (the initramfs) up to date with the record.
  virtual bool RefreshBoot(FileError& error) = 0;
  // Removes the key slot that `password` opens.
  virtual bool RemoveKey(std::string_view password, FileError& error) = 0;

 protected:
  ~DiskKey() = default;
};

DiskKey& GuardedDisk();

}  // namespace platform
