// The encrypted root that the lock opens at boot. The boot's key script names the
// descriptor the right entry goes to (TGWGUARD_KEY_FD); tgwguard-disk, which turns
// the prompt on, names the disk in /etc/tgwguard/disk (TGWGUARD_DISK_FILE instead,
// for a test's own): the device, its crypttab name, and the lock's key slot by its
// number (two numbers while a password change is under way: the old slot's and
// the new one's). The key slots are changed by cryptsetup and the initramfs by
// update-initramfs, both found through PATH (run_tool.h).
#include "platform/disk_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/luks_slots.h"
#include "platform/linux/run_tool.h"
#include "platform/linux/write_whole.h"

namespace platform {

namespace {

constexpr const char* kKeyDescriptorVariable = "TGWGUARD_KEY_FD";
constexpr const char* kDiskFileVariable = "TGWGUARD_DISK_FILE";
constexpr const char* kDiskFile = "/etc/tgwguard/disk";
// The new key's descriptor in cryptsetup, named to it as a file.
constexpr const char* kNewKeyFile = "/proc/self/fd/3";
constexpr int kMostRecordedSlots = 4;

struct SlotNumber {
  explicit SlotNumber(int slot) { std::snprintf(text, sizeof text, "%d", slot); }
  char text[12];
};

class RootDisk final : public DiskKey {
 public:
  void HandOn(std::string_view password) override {
    const char* named = std::getenv(kKeyDescriptorVariable);
    if (named == nullptr) return;
    char* end = nullptr;
    const long descriptor = std::strtol(named, &end, 10);
    if (end == named || *end != '\0' || descriptor < 0 || descriptor > 1024) return;
    // Only a pipe: the bytes must never land on the terminal or in a file.
    struct stat kind {};
    if (::fstat(static_cast<int>(descriptor), &kind) != 0 || !S_ISFIFO(kind.st_mode)) return;
    WriteWhole(static_cast<int>(descriptor), password);
    ::close(static_cast<int>(descriptor));
  }

  bool Guarded() override {
    refused_ = false;
    detail_[0] = '\0';
    return ReadDiskFile();
  }
  const char* Name() override { return device_; }
  const char* Detail() override { return detail_; }

  bool FindLockSlot(std::string_view password, int& slot, FileError& error) override {
    error = {"find the lock's key slot on", kToolFailed};
    if (recorded_count_ == 0) {
      char why[sizeof detail_];
      std::snprintf(why, sizeof why, "%s names no key slot as the lock's (see tgwguard-disk status)", file_);
      return Refuse(why);
    }
    for (int i = 0; i < recorded_count_; ++i) {
      const SlotNumber number(recorded_[i]);
      const char* command[] = {"cryptsetup", "open", "--test-passphrase", "--key-slot", number.text,
                               "--key-file=-", device_, nullptr};
      if (Run(command, password, {}, nullptr, error)) {
        slot = recorded_[i];
        return true;
      }
    }
    char why[sizeof detail_];
    std::snprintf(why, sizeof why, "the key slot %s names as the lock's (%s) does not open with the old password: %s",
                  file_, recorded_text_, tool_line_);
    return Refuse(why);
  }

  bool AddKey(std::string_view existing, std::string_view added, int kept, int& slot, FileError& error) override {
    error = {"add the new password's key slot to", kToolFailed};
    LuksSlots header;
    const char* dump[] = {"cryptsetup", "luksDump", device_, nullptr};
    if (!Run(dump, {}, {}, &header, error)) return Refuse(tool_line_);
    slot = header.FirstFree();
    if (slot < 0) {
      return Refuse("its header has no free key slot, or is of a kind not known here");
    }
    const int both[] = {kept, slot};
    if (!RecordSlots(both, 2)) {
      error = {"record the new key slot of", errno};
      return Refuse("");
    }
    const SlotNumber number(slot);
    const char* command[] = {"cryptsetup", "luksAddKey", "--key-slot", number.text, "--key-file=-", device_,
                             kNewKeyFile, nullptr};
    if (Run(command, existing, added, nullptr, error)) return true;
    // A record left naming both is sorted out by the next FindLockSlot.
    Refuse(tool_line_);
    RecordSlots(&kept, 1);
    return false;
  }

  bool RefreshBoot(FileError& error) override {
    error = {"bring the initramfs up to date for", kToolFailed};
    const char* command[] = {"update-initramfs", "-u", "-k", "all", nullptr};
    return Run(command, {}, {}, nullptr, error) || Refuse(tool_line_);
  }

  bool RemoveSlot(int slot, std::string_view remaining, int kept, FileError& error) override {
    error = {"remove the old password's key slot from", kToolFailed};
    // cryptsetup takes an empty key file as no key at all and removes the slot unasked.
    if (remaining.empty()) return Refuse("no password to authorise it");
    const SlotNumber number(slot);
    const char* command[] = {"cryptsetup", "luksKillSlot", "--key-file=-", device_, number.text, nullptr};
    if (!Run(command, remaining, {}, nullptr, error)) return Refuse(tool_line_);
    // Failing this, the record names both, and the next FindLockSlot finds the one that opens.
    RecordSlots(&kept, 1);
    return true;
  }

 private:
  // The disk file: the device's path from its first line, its first two lines
  // whole (kept as they are when the slot is recorded anew), and the slots of its third.
  bool ReadDiskFile() {
    file_ = std::getenv(kDiskFileVariable);
    if (file_ == nullptr || *file_ == '\0') file_ = kDiskFile;
    device_[0] = '\0';
    head_length_ = 0;
    recorded_count_ = 0;
    recorded_text_[0] = '\0';
    const int descriptor = ::open(file_, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    std::size_t length = 0;
    for (;;) {
      const ssize_t got = ::read(descriptor, text_ + length, sizeof text_ - 1 - length);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      length += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    text_[length] = '\0';
    const std::size_t first = std::strcspn(text_, "\n");
    if (first >= sizeof device_) return false;
    std::memcpy(device_, text_, first);
    device_[first] = '\0';
    if (text_[first] == '\n') {
      const char* second = text_ + first + 1;
      const std::size_t second_length = std::strcspn(second, "\n");
      if (second[second_length] == '\n') {
        head_length_ = first + 1 + second_length + 1;
        ReadRecordedSlots(text_ + head_length_);
      }
    }
    return device_[0] == '/';
  }

  // The numbers of a line such as "1" or "1 4"; anything else there names none.
  void ReadRecordedSlots(const char* line) {
    const std::size_t length = std::strcspn(line, "\n");
    std::snprintf(recorded_text_, sizeof recorded_text_, "%.*s", static_cast<int>(length), line);
    const char* at = line;
    while (recorded_count_ < kMostRecordedSlots) {
      while (*at == ' ') ++at;
      if (*at < '0' || *at > '9') break;
      char* end = nullptr;
      const long slot = std::strtol(at, &end, 10);
      if (slot >= LuksSlots::kMostSlots) break;
      recorded_[recorded_count_++] = static_cast<int>(slot);
      at = end;
    }
    if (*at != '\n' && *at != '\0') recorded_count_ = 0;
  }

  // The disk file anew, its first two lines as they were and `slots` on the third,
  // replaced whole so that a kill leaves the old file or the new one.
  bool RecordSlots(const int* slots, int count) {
    if (head_length_ == 0) {
      errno = EINVAL;
      return false;
    }
    char line[64] = {};
    std::size_t used = 0;
    for (int i = 0; i < count; ++i) {
      used += static_cast<std::size_t>(std::snprintf(line + used, sizeof line - used, i == 0 ? "%d" : " %d", slots[i]));
    }
    std::snprintf(line + used, sizeof line - used, "\n");
    char temporary[kMaxPathBytes + 8];
    std::snprintf(temporary, sizeof temporary, "%s.new", file_);
    const int descriptor = ::open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) return false;
    bool written = WriteWhole(descriptor, {text_, head_length_}) && WriteWhole(descriptor, line);
    written = ::fsync(descriptor) == 0 && written;
    const int write_error = errno;
    ::close(descriptor);
    if (!written || ::rename(temporary, file_) != 0) {
      const int failure = written ? errno : write_error;
      ::unlink(temporary);
      errno = failure;
      return false;
    }
    return true;
  }

  // The first failure since the disk file was read is the one told, not what the
  // steps that undo it say after it: `why` ("" to tell the error's code), or the
  // failed tool's last line.
  bool Refuse(const char* why) {
    if (!refused_) std::snprintf(detail_, sizeof detail_, "%.*s", static_cast<int>(sizeof detail_ - 1), why);
    refused_ = true;
    return false;
  }

  // Runs the tool, keeping the last line it wrote. On failure, the
  // error is `error` as the step set it, with the errno value of a tool that could
  // not be started.
  bool Run(const char* const command[], std::string_view input, std::string_view key, LuksSlots* header,
           FileError& error) {
    int start_error = 0;
    if (RunTool(command, input, key, {tool_line_, sizeof tool_line_, header}, start_error)) return true;
    if (start_error != 0) error.code = start_error;
    return false;
  }

  const char* file_ = kDiskFile;
  char text_[kMaxPathBytes + 256] = {};
  std::size_t head_length_ = 0;  // the first two lines' bytes, 0 when there are not two
  char device_[kMaxPathBytes] = {};
  int recorded_[kMostRecordedSlots] = {};
  int recorded_count_ = 0;
  char recorded_text_[32] = {};
  char tool_line_[160] = {};
  char detail_[320] = {};
  bool refused_ = false;
};

RootDisk root_disk;

}  // namespace

DiskKey& GuardedDisk() { return root_disk; }

}  // namespace platform
