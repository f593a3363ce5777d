#include "store/password_store.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <span>

#include "store/file_bytes.h"
#include "store/record.h"

namespace store {

std::int32_t RecordPosition = 0;

namespace {

// The marker comes from the constant at run time. The empty asm hides the pointer's
// target from the optimiser, so the marker bytes never turn into an immediate operand
// here, which would put a second copy of them into the executable.
void CopyMarker(std::uint8_t (&marker)[kMarkerLength]) {
  const std::uint8_t* source = kMarkedRecord;
  __asm__("" : "+r"(source));
  std::copy(source, source + kMarkerLength, marker);
}

StoreResult Failed(const char* operation, int code) {
  return {StoreStatus::kFileError, {operation, code}};
}

}  // namespace

StoreResult LoadPassword(const platform::FilePath& program_file, Verifier& verifier) {
  verifier = Verifier{};
  RecordPosition = 0;
  platform::ReadOnlyFile file;
  platform::FileError error;
  if (!file.Open(program_file, error)) return {StoreStatus::kFileError, error};

  std::uint8_t marker[kMarkerLength];
  CopyMarker(marker);
  FileBytes source(file);
  const SearchResult found = SearchRecord(source, marker, kRecordLength);
  file.Close();
  switch (found.status) {
    case SearchStatus::kMarkerMissing:
      return {StoreStatus::kMarkerMissing, {}};
    case SearchStatus::kReadFailed:
      return {StoreStatus::kFileError, source.Error()};
    case SearchStatus::kFound:
      break;
  }
  if (found.record_position > std::numeric_limits<std::int32_t>::max()) {
    return Failed("reach the record in", EFBIG);
  }
  RecordPosition = static_cast<std::int32_t>(found.record_position);
  verifier.length =
      VerifierInRecord(std::span(found.record, found.record_length),
                       std::span<char, kMaxVerifierLength>(verifier.text, kMaxVerifierLength));
  verifier.text[verifier.length] = '\0';
  return {};
}

StoreResult SavePassword(const platform::FilePath& program_file, const Verifier& verifier) {
  // Without a load in this run there is no position to write at.
  if (RecordPosition <= 0) return Failed("save without having found the record in", EINVAL);
  if (verifier.length > kMaxVerifierLength) return Failed("fit the verifier into", EINVAL);

  // The verifier text and the zero byte that ends it; the rest of the record stays.
  std::uint8_t value[kRecordLength];
  std::copy(verifier.text, verifier.text + verifier.length, value);
  value[verifier.length] = 0;
  platform::FileError error;
  if (!platform::ReplaceRange(program_file, RecordPosition - 1, value, verifier.length + 1,
                              error)) {
    return {StoreStatus::kFileError, error};
  }
  return {};
}

}  // namespace store
