// Scratch directories for the store tests, and running a check as an unprivileged user.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/program_file.h"

namespace store_testing {

using Bytes = std::vector<std::uint8_t>;
using testing_support::MarkerOffsets;
using testing_support::PathOf;

inline constexpr uid_t kNobody = 65534;

// A fresh directory (mode 0755, so the unprivileged user reaches it) removed with all
// it holds; aborts when none can be made.
class ScratchDirectory : public testing_support::TemporaryDirectory {
 public:
  ScratchDirectory();
};

// The store tests hold file content as bytes.
inline Bytes ReadWhole(const std::string& path) { return testing_support::ReadFileBytes(path); }
inline void WriteWhole(const std::string& path, const Bytes& bytes) { testing_support::WriteWholeFile(path, bytes); }

// Runs `body` in a child process, as uid/gid 65534 when this process is root, and
// returns the text it gave back (or a note that the child did not end normally).
std::string RunUnprivileged(const std::function<std::string()>& body);

}  // namespace store_testing
