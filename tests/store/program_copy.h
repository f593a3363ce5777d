// Scratch copies of the built program, and running a check as an unprivileged user.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/own_file.h"

namespace store_testing {

using Bytes = std::vector<std::uint8_t>;

inline constexpr uid_t kNobody = 65534;

// A fresh directory (mode 0755) removed with all it holds.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> Entries() const;

 private:
  std::string path_;
};

Bytes ReadWhole(const std::string& path);
void WriteWhole(const std::string& path, const Bytes& bytes);
platform::FilePath PathOf(const std::string& path);

// 0-based offsets of every occurrence of the record marker.
std::vector<std::size_t> MarkerOffsets(const Bytes& bytes);

// Runs `body` in a child process, as uid/gid 65534 when this process is root, and
// returns the text it gave back (or a note that the child did not end normally).
std::string RunUnprivileged(const std::function<std::string()>& body);

}  // namespace store_testing
