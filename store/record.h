// The password record inside the program file: its layout and the search for it.
// The search is pure over a source of bytes, so it runs on fixtures and fuzz input
// as it runs on the real file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/sizes.h"

namespace store {

inline constexpr std::size_t kMarkerLength = 4;
inline constexpr std::size_t kRecordLength = 30;
inline constexpr std::size_t kSearchWindow = platform::kFileWindowBytes;  // 16000 on Linux
inline constexpr std::size_t kMaxVerifierLength = kRecordLength - 1;

// The marker followed by the factory record, as built into the executable.
extern const std::uint8_t kMarkedRecord[kMarkerLength + kRecordLength];

// The marker searched for, 96h 97h 98h 99h, made at run time: the executable holds
// those bytes only in front of its record, and a file whose marker was damaged is
// searched for the right marker, not for the damaged bytes it was started from.
void FormMarker(std::uint8_t (&marker)[kMarkerLength]);

// Random access to the bytes of a file.
class ByteSource {
 public:
  virtual std::int64_t Length() = 0;
  // Reads exactly buffer.size() bytes at the 0-based offset; false on failure.
  virtual bool ReadAt(std::int64_t offset, std::span<std::uint8_t> buffer) = 0;

 protected:
  ~ByteSource() = default;
};

enum class SearchStatus { kFound, kMarkerMissing, kReadFailed };

struct SearchResult {
  SearchStatus status = SearchStatus::kMarkerMissing;
  std::int64_t record_position = 0;  // 1-based position of the record's first byte
  std::uint8_t record[kRecordLength] = {};
  std::size_t record_length = 0;  // fewer than 30 when the file ends sooner
};

// First occurrence of `marker` in `window`, or -1.
std::int64_t FindMarker(std::span<const std::uint8_t> window, std::span<const std::uint8_t> marker);

// Scans the source in windows of kSearchWindow bytes that overlap by the marker's length and
// reads up to `count` bytes behind the first occurrence of the marker.
SearchResult SearchRecord(ByteSource& source, std::span<const std::uint8_t> marker,
                          std::size_t count);

// The verifier text a record holds: the bytes before its first zero byte, or empty
// (no zero byte at all means no password is set). Returns the text's length.
std::size_t VerifierInRecord(std::span<const std::uint8_t> record, std::span<char, kMaxVerifierLength> out);

}  // namespace store
