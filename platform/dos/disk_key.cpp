// A DOS PC has no encrypted disk the lock opens: nothing is guarded.
#include "platform/disk_key.h"

namespace platform {

namespace {

class NoDisk final : public DiskKey {
 public:
  void HandOn(std::string_view) override {}
  bool Guarded() override { return false; }
  const char* Name() override { return ""; }
  const char* Detail() override { return ""; }
  bool FindLockSlot(std::string_view, int&, FileError&) override { return true; }
  bool AddKey(std::string_view, std::string_view, int, int&, FileError&) override { return true; }
  bool RefreshBoot(FileError&) override { return true; }
  bool RemoveSlot(int, std::string_view, int, FileError&) override { return true; }
};

NoDisk no_disk;

}  // namespace

DiskKey& GuardedDisk() { return no_disk; }

}  // namespace platform
