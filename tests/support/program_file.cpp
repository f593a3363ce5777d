/*
 * Makes, reads and writes the files the tests work on, and finds the record inside a program's
 * bytes. The record begins right after a four-byte marker: MarkerOffsets lists each marker, while
 * RecordOffset and WithFactoryRecord go by the first. Program files go through WriteProgramFile,
 * which writes them from a child process; WriteWholeFile writes in the test's own.
 */
#include "tests/support/program_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace testing_support {

namespace {

// Spelled out here, not taken from the product, so a wrong marker there is caught.
constexpr char kMarker[] = {'\x96', '\x97', '\x98', '\x99'};
// The length is given because the array has no terminating zero.
constexpr std::string_view kMarkerText(kMarker, sizeof kMarker);

// In chunks: a byte at a time through a stream buffer made the save tests, which
// read a 3 MiB program after each of hundreds of trials, spend most of their time
// here.
template <typename Bytes>
Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes;
  // A last chunk that comes up short makes read fail, so gcount decides whether its bytes are
  // still taken: 70000 bytes arrive as 65536, then 4464. A file that cannot be opened gives an
  // empty result.
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) bytes.insert(bytes.end(), chunk, chunk + in.gcount());
  return bytes;
}

}  // namespace

TemporaryDirectory::TemporaryDirectory(std::string_view prefix, mode_t mode) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp fills in the six X's in place. When it fails, path_ stays empty, which callers can
  // test and the destructor takes as nothing to remove.
  if (mkdtemp(pattern.data()) == nullptr) return;
  path_ = pattern;
  // mkdtemp makes the directory with mode 0700; chmod sets another one exactly, as the umask does
  // not apply to it.
  if (mode != 0700) chmod(path_.c_str(), mode);
}

TemporaryDirectory::~TemporaryDirectory() {
  if (path_.empty()) return;
  // A test may have locked the directory; it must still be emptied.
  chmod(path_.c_str(), 0755);
  // Errors land here instead of being thrown, since an exception leaving a destructor would end
  // the test process.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TemporaryDirectory::Entries() const {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path_, error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string BuiltProgram() { return ReadWholeFile(TGW_BINARY); }

void CopyBuiltProgram(const std::string& path) {
  if (std::filesystem::exists(path) || !WriteProgramFile(path, BuiltProgram(), 0755)) std::abort();
}

// This process never holds the program open for writing, so a child that another thread forks
// meanwhile cannot inherit such a descriptor. While one is open anywhere, running the file fails
// with ETXTBSY.
bool WriteProgramFile(const std::string& path, std::string_view bytes, mode_t mode) {
  const char* name = path.c_str();
  const pid_t writer = fork();
  if (writer < 0) return false;
  if (writer == 0) {
    // Only what is async-signal-safe after a fork: open, write, fchmod, close.
    close_range(3, ~0u, 0);
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) _exit(1);
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) _exit(1);
      done += static_cast<std::size_t>(n);
    }
    // The mode given to open is cut by the umask and ignored for a file that exists, so it is set
    // again here.
    _exit(fchmod(fd, mode) == 0 && close(fd) == 0 ? 0 : 1);
  }
  int status = 0;
  while (waitpid(writer, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ReadWholeFile(const std::string& path) { return ReadAll<std::string>(path); }

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  return ReadAll<std::vector<std::uint8_t>>(path);
}

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  return WriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

platform::FilePath PathOf(const std::string& path) {
  platform::FilePath file;
  std::strncpy(file.text, path.c_str(), sizeof file.text - 1);
  return file;
}

std::vector<std::size_t> MarkerOffsets(std::string_view bytes) {
  std::vector<std::size_t> offsets;
  for (std::size_t at = bytes.find(kMarkerText); at != std::string_view::npos; at = bytes.find(kMarkerText, at + 1))
    offsets.push_back(at);
  return offsets;
}

std::vector<std::size_t> MarkerOffsets(std::span<const std::uint8_t> bytes) {
  return MarkerOffsets(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::size_t RecordOffset(std::string_view bytes) {
  const std::size_t at = bytes.find(kMarkerText);
  // With the first marker at offset 100 the record is at 104. The result may equal the size of the
  // bytes, when the marker ends them.
  return at == std::string_view::npos ? at : at + kMarkerText.size();
}

std::string WithFactoryRecord(std::string bytes) {
  const std::size_t offset = RecordOffset(bytes);
  // Bytes without a marker, or that end before a whole record does, come back unchanged.
  if (offset != std::string::npos && offset + kRecordLength <= bytes.size()) {
    bytes.replace(offset, kRecordLength, kFactoryRecord);
  }
  return bytes;
}

}  // namespace testing_support
