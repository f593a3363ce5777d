// The encrypted root that the lock opens at boot. The boot's key script names the
// descriptor the right entry goes to (TGWGUARD_KEY_FD); tgwguard-disk, which turns
// the prompt on, names the disk in /etc/tgwguard/disk (TGWGUARD_DISK_FILE instead,
// for a test's own). The key slots are changed by cryptsetup and the initramfs by
// update-initramfs, both found through PATH; the secrets go to them through pipes,
// never through a file or a command line.
#include "platform/disk_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/linux/write_whole.h"

namespace platform {

namespace {

constexpr const char* kKeyDescriptorVariable = "TGWGUARD_KEY_FD";
constexpr const char* kDiskFileVariable = "TGWGUARD_DISK_FILE";
constexpr const char* kDiskFile = "/etc/tgwguard/disk";
// The new key's descriptor in cryptsetup, named to it as a file.
constexpr int kNewKeyDescriptor = 3;
constexpr const char* kNewKeyFile = "/proc/self/fd/3";

// A pipe already holding `bytes` and closed for writing: the reader gets them and
// then the end. A password is far shorter than a pipe's buffer.
int PipeHolding(std::string_view bytes) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  const bool written = WriteWhole(ends[1], bytes);
  ::close(ends[1]);
  if (!written) {
    ::close(ends[0]);
    return -1;
  }
  return ends[0];
}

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

  bool Guarded() override { return ReadDiskName(); }
  const char* Name() override { return device_; }
  const char* Detail() override { return detail_; }

  bool AddKey(std::string_view existing, std::string_view added, FileError& error) override {
    const char* command[] = {"cryptsetup", "luksAddKey", "--key-file=-", device_, kNewKeyFile, nullptr};
    return Run(command, existing, added, {"add the new password's key slot to", kToolFailed}, error);
  }

  bool RefreshBoot(FileError& error) override {
    const char* command[] = {"update-initramfs", "-u", "-k", "all", nullptr};
    return Run(command, {}, {}, {"bring the initramfs up to date for", kToolFailed}, error);
  }

  bool RemoveKey(std::string_view password, FileError& error) override {
    const char* command[] = {"cryptsetup", "luksRemoveKey", "--key-file=-", device_, nullptr};
    return Run(command, password, {}, {"remove the old password's key slot from", kToolFailed}, error);
  }

 private:
  // The first line of the disk file: the encrypted device's path.
  bool ReadDiskName() {
    const char* file = std::getenv(kDiskFileVariable);
    if (file == nullptr || *file == '\0') file = kDiskFile;
    device_[0] = '\0';
    const int descriptor = ::open(file, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const ssize_t got = ::read(descriptor, device_, sizeof device_ - 1);
    ::close(descriptor);
    device_[got > 0 ? got : 0] = '\0';
    device_[std::strcspn(device_, "\n")] = '\0';
    return device_[0] == '/';
  }

  // Runs the tool with `input` on its standard input and `key` on descriptor 3,
  // keeping the last line it wrote. True when it ended with status 0.
  bool Run(const char* const command[], std::string_view input, std::string_view key, FileError failure,
           FileError& error) {
    detail_[0] = '\0';
    int output[2];
    const int input_pipe = PipeHolding(input);
    const int key_pipe = PipeHolding(key);
    if (input_pipe < 0 || key_pipe < 0 || ::pipe2(output, O_CLOEXEC) != 0) {
      if (input_pipe >= 0) ::close(input_pipe);
      if (key_pipe >= 0) ::close(key_pipe);
      error = {failure.operation, errno};
      return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(input_pipe, STDIN_FILENO);
      ::dup2(output[1], STDOUT_FILENO);
      ::dup2(output[1], STDERR_FILENO);
      ::dup2(key_pipe, kNewKeyDescriptor);
      ::execvp(command[0], const_cast<char* const*>(command));
      static constexpr char kNoTool[] = "the tool is not installed\n";
      WriteWhole(STDERR_FILENO, kNoTool);
      ::_exit(127);
    }
    const int fork_error = errno;
    ::close(input_pipe);
    ::close(key_pipe);
    ::close(output[1]);
    if (child < 0) {
      ::close(output[0]);
      error = {failure.operation, fork_error};
      return false;
    }
    KeepLastLine(output[0]);
    ::close(output[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    error = failure;
    return false;
  }

  // Reads the tool's output to its end, keeping its last line that holds anything.
  void KeepLastLine(int descriptor) {
    char chunk[512];
    char line[sizeof detail_] = {};
    std::size_t length = 0;
    for (;;) {
      const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      for (ssize_t i = 0; i < got; ++i) {
        if (chunk[i] == '\n') {
          if (length > 0) std::memcpy(detail_, line, length + 1);
          length = 0;
        } else if (length + 1 < sizeof line && static_cast<unsigned char>(chunk[i]) >= ' ') {
          line[length++] = chunk[i];
          line[length] = '\0';
        }
      }
    }
    if (length > 0) std::memcpy(detail_, line, length + 1);
  }

  char device_[kMaxPathBytes] = {};
  char detail_[160] = {};
};

RootDisk root_disk;

}  // namespace

DiskKey& GuardedDisk() { return root_disk; }

}  // namespace platform
