/*
 * Writes a program file into a temporary directory, then inspects and changes it there through its
 * path. The content is not cached: each question about the bytes or the record reads the file
 * again, and so sees what a save has just done. Construction aborts the test process when the
 * directory or the file cannot be made.
 */
#include "tests/support/program_copy.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "store/password_store.h"

namespace testing_support {

namespace {

constexpr std::string_view kName = "tgwguard";

std::string Padding(std::size_t length) {
  // The fixed seed gives the same bytes for the same length in each run.
  std::mt19937 random(20240531);
  std::string bytes(length, '\0');
  // No byte 96h, so the padding never holds a marker of its own.
  for (char& c : bytes) {
    unsigned value = random() & 0xFF;
    c = static_cast<char>(value == 0x96 ? 0x95 : value);
  }
  return bytes;
}

// The built program as a freshly built one is, with the factory record.
std::string FactoryProgram(bool portable_hash) {
  return WithFactoryRecord(portable_hash ? ReadWholeFile(TGW_PORTABLE_HASH_BINARY) : BuiltProgram());
}

}  // namespace

FileState ReadFileState(const std::string& path) {
  FileState state;
  struct stat info {};
  // Without a file the defaults stand, and `exists` stays false.
  if (stat(path.c_str(), &info) != 0) return state;
  state.bytes = ReadWholeFile(path);
  state.exists = true;
  state.mode = info.st_mode & 07777;
  state.owner = info.st_uid;
  state.group = info.st_gid;
  state.inode = info.st_ino;
  return state;
}

ProgramCopy::ProgramCopy(const CopyOptions& options) {
  if (directory_.Path().empty()) std::abort();  // nothing could be tested
  path_ = directory_.File(std::string(kName));
  // Given bytes are written as they are: padding and portable_hash count only without them.
  const std::string content =
      options.bytes.empty() ? FactoryProgram(options.portable_hash) + Padding(options.padding) : std::string(options.bytes);
  if (!WriteProgramFile(path_, content, options.mode)) std::abort();
}

std::size_t ProgramCopy::RecordOffset() const { return testing_support::RecordOffset(Bytes()); }

std::string ProgramCopy::Record() const {
  const std::string bytes = Bytes();
  const std::size_t offset = testing_support::RecordOffset(bytes);
  return offset == std::string::npos ? std::string() : bytes.substr(offset, kRecordLength);
}

std::vector<std::string> ProgramCopy::Strays() const {
  std::vector<std::string> names = directory_.Entries();
  std::erase(names, kName);
  return names;
}

bool ProgramCopy::SetPassword(std::string_view password) const {
  // The load fills `loaded`, which the save needs. The chain stops at the first failure, so an
  // empty password, which gives no verifier, leaves the file untouched.
  store::Verifier verifier;
  store::LoadedRecord loaded;
  return store::LoadPassword(File(), verifier, loaded).status == store::StoreStatus::kOk &&
         store::MakeVerifier(password, verifier) &&
         store::SavePassword(File(), loaded, verifier).status == store::StoreStatus::kOk;
}

}  // namespace testing_support
