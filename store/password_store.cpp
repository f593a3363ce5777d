#include "store/password_store.h"

#include <algorithm>
#include <limits>
#include <span>

#include "store/file_bytes.h"
#include "store/record.h"

namespace store {

namespace {

// The record is found by searching the file, never through this symbol; naming it
// here keeps the record's object in every program that loads and saves a record.
[[gnu::used]] const std::uint8_t* const kCarriedRecord = kMarkedRecord;

StoreResult Failed(const char* operation, int code) {
  return {StoreStatus::kFileError, {operation, code}};
}

// The record's own place in the file it was loaded from, with the marker in front.
bool HoldsTheLoadedRecord(platform::FileReplacement& file, const LoadedRecord& loaded,
                          platform::FileError& error) {
  if (!(file.Identity() == loaded.file) || loaded.position <= static_cast<std::int32_t>(kMarkerLength)) {
    return false;
  }
  std::uint8_t expected[kMarkerLength];
  FormMarker(expected);
  std::uint8_t found[kMarkerLength];
  const std::int64_t marker_offset = loaded.position - 1 - static_cast<std::int64_t>(kMarkerLength);
  if (!file.ReadAt(marker_offset, found, kMarkerLength, error)) return false;
  return std::equal(std::begin(found), std::end(found), std::begin(expected));
}

}  // namespace

StoreResult LoadPassword(const platform::FilePath& program_file, Verifier& verifier,
                         LoadedRecord& loaded) {
  verifier = Verifier{};
  loaded = LoadedRecord{};
  platform::ReadOnlyFile file;
  platform::FileError error;
  if (!file.Open(program_file, error)) return {StoreStatus::kFileError, error};

  std::uint8_t marker[kMarkerLength];
  FormMarker(marker);
  FileBytes source(file);
  const SearchResult found = SearchRecord(source, marker, kRecordLength);
  const platform::FileIdentity identity = file.Identity();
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
    return Failed("reach the record in", platform::kTooLarge);
  }
  loaded = {static_cast<std::int32_t>(found.record_position), identity};
  verifier.length =
      VerifierInRecord(std::span(found.record, found.record_length),
                       std::span<char, kMaxVerifierLength>(verifier.text, kMaxVerifierLength));
  verifier.text[verifier.length] = '\0';
  return {};
}

StoreResult SavePassword(const platform::FilePath& program_file, const LoadedRecord& loaded,
                         const Verifier& verifier) {
  // Without a load there is no position to write at.
  if (loaded.position <= 0) return Failed("save without having found the record in", platform::kBadRequest);
  if (verifier.length > kMaxVerifierLength) return Failed("fit the verifier into", platform::kBadRequest);

  platform::FileReplacement file;
  platform::FileError error;
  if (!file.Open(program_file, error)) return {StoreStatus::kFileError, error};
  if (!HoldsTheLoadedRecord(file, loaded, error)) {
    if (error.operation != nullptr) return {StoreStatus::kFileError, error};
    return Failed("save the password into", platform::kNotTheFileRead);
  }
  // The verifier text and the zero byte that ends it; the rest of the record stays.
  std::uint8_t value[kRecordLength];
  std::copy(verifier.text, verifier.text + verifier.length, value);
  value[verifier.length] = 0;
  if (!file.Replace(loaded.position - 1, value, verifier.length + 1, error)) {
    return {StoreStatus::kFileError, error};
  }
  if (file.Unconfirmed().operation != nullptr) return {StoreStatus::kSavedUnconfirmed, file.Unconfirmed()};
  return {};
}

}  // namespace store
