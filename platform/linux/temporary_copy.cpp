#include "platform/linux/temporary_copy.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace platform {

namespace {

constexpr std::string_view kRandomPart = "XXXXXX";  // as mkostemp wants it
constexpr std::string_view kLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 100;

bool Fail(FileError& error, const char* operation, int code) {
  error = {operation, code};
  return false;
}

bool IsLetterOrDigit(char c) { return kLetters.find(c) != std::string_view::npos; }

// Fills the random part at the end of `name`.
void PickRandomPart(char* name) {
  const std::size_t length = std::strlen(name);
  unsigned char noise[kRandomPart.size()] = {};
  if (::getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
    // Only a collision is at stake: the link refuses a name that exists.
    for (std::size_t i = 0; i < sizeof noise; ++i) noise[i] = static_cast<unsigned char>(::random());
  }
  for (std::size_t i = 0; i < sizeof noise; ++i) {
    name[length - sizeof noise + i] = kLetters[noise[i] % kLetters.size()];
  }
}

// Links the unnamed file under `name`, through /proc, or straight where the system
// lets this process do that.
int LinkUnnamed(int fd, const char* name) {
  char proc_path[64];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, proc_path, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return -1;
  return ::linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH);
}

}  // namespace

bool IsTemporaryName(const char* found, const char* name) {
  const std::string_view text(found);
  const std::string_view program(name);
  if (text.size() != program.size() + 2 + kRandomPart.size()) return false;
  // Cut by hand, not by substr, which may throw: the size above keeps both inside.
  const std::string_view named(text.data() + 1, program.size());
  const std::string_view random_part(text.data() + program.size() + 2, kRandomPart.size());
  if (text[0] != '.' || named != program || text[program.size() + 1] != '.') return false;
  for (const char c : random_part) {
    if (!IsLetterOrDigit(c)) return false;
  }
  return true;
}

TemporaryCopy::~TemporaryCopy() {
  if (fd_ >= 0) ::close(fd_);
  if (named_) ::unlink(name_);
}

bool TemporaryCopy::Create(int directory, const char* directory_path, const char* name,
                           FileError& error) {
  const int written = std::snprintf(name_, sizeof name_, "%s/.%s.%.*s", directory_path, name,
                                    static_cast<int>(kRandomPart.size()), kRandomPart.data());
  if (written < 0 || static_cast<std::size_t>(written) >= sizeof name_) {
    return Fail(error, "create a temporary file beside", ENAMETOOLONG);
  }
  fd_ = ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd_ >= 0) return true;
  // The file system (EOPNOTSUPP) or the kernel (EISDIR) has no unnamed files.
  if (errno != EOPNOTSUPP && errno != EISDIR) return Fail(error, "create a temporary file beside", errno);
  fd_ = ::mkostemp(name_, O_CLOEXEC);
  if (fd_ < 0) return Fail(error, "create a temporary file beside", errno);
  named_ = true;
  return true;
}

bool TemporaryCopy::NameAndClose(FileError& error) {
  for (int attempt = 0; !named_; ++attempt) {
    PickRandomPart(name_);
    if (LinkUnnamed(fd_, name_) == 0) {
      named_ = true;
    } else if (errno != EEXIST || attempt + 1 >= kNameAttempts) {
      return Fail(error, "create a temporary file beside", errno);
    }
  }
  const int closed = ::close(fd_);
  fd_ = -1;
  // A late write error shows only here.
  if (closed != 0) return Fail(error, "write", errno);
  return true;
}

}  // namespace platform
