/*
 * Gives tests a temporary directory, whole-file reading and writing, a search for a fixed
 * four-byte marker, and a way to run a function without root's rights. The directory lives as long
 * as its ScratchDirectory object, so paths into it must not outlast that object. RunUnprivileged
 * works in a forked child and gets the answer back as text through a pipe; what the function
 * changes in memory stays in the child.
 */
#include "tests/store/program_copy.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace store_testing {

namespace {
constexpr std::uint8_t kMarker[] = {0x96, 0x97, 0x98, 0x99};
}

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "store-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's in place, so it needs the string's own writable
  // buffer.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
  // Reachable by the unprivileged user the tests switch to.
  chmod(path_.c_str(), 0755);
}

ScratchDirectory::~ScratchDirectory() {
  // Without write permission an ordinary user could not delete the entries, so the mode is put
  // back first. The error code keeps a failed removal from throwing out of the destructor.
  chmod(path_.c_str(), 0755);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDirectory::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_))
    names.push_back(entry.path().filename());
  // Directory iteration has no set order; sorting makes the result comparable with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened gives no bytes, just as an empty one does.
Bytes ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

platform::FilePath PathOf(const std::string& path) {
  platform::FilePath file;
  std::strncpy(file.text, path.c_str(), sizeof file.text - 1);
  return file;
}

std::vector<std::size_t> MarkerOffsets(const Bytes& bytes) {
  std::vector<std::size_t> offsets;
  for (auto at = bytes.begin();
       (at = std::search(at, bytes.end(), std::begin(kMarker), std::end(kMarker))) != bytes.end();
       ++at) {
    // The search resumes one byte after each match, so adjacent markers at 10 and 14 give both
    // offsets.
    offsets.push_back(static_cast<std::size_t>(at - bytes.begin()));
  }
  return offsets;
}

std::string RunUnprivileged(const std::function<std::string()>& body) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    // Groups go first, since after setuid the process may no longer change them. A caller that is
    // not root runs the body as it is.
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(99);
    }
    const std::string answer = body();
    const bool written =
        write(pipe_ends[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    // _exit skips the exit handlers and buffered output inherited from the parent, which would
    // otherwise run or be written twice.
    _exit(written ? 0 : 98);
  }
  // While the parent held this end open, the read loop would never see the end of the answer.
  // Reading comes before waiting, because a child blocked on a full pipe could not exit.
  close(pipe_ends[1]);
  std::string answer;
  char chunk[256];
  for (ssize_t n; (n = read(pipe_ends[0], chunk, sizeof chunk)) > 0;)
    answer.append(chunk, static_cast<std::size_t>(n));
  close(pipe_ends[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return "lost the child";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "child failed with status " + std::to_string(status);
  return answer;
}

}  // namespace store_testing
