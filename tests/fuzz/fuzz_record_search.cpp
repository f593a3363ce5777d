// The record search over arbitrary files. The first bytes lay out a file of up to
// four windows: its length, markers placed at any offset or just around a window
// boundary, and a read that fails; the rest is its content, repeated. The result must
// equal a plain search of the whole file, read window by window and never beyond it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "store/record.h"

namespace {

// Stops the run with the line of the property that does not hold.
void Fail(int line) {
  std::fprintf(stderr, "%s:%d: property does not hold\n", __FILE__, line);
  std::abort();
}
#define Require(condition) ((condition) ? void() : Fail(__LINE__))

constexpr std::size_t kHeader = 10;
constexpr std::size_t kStride = store::kSearchWindow - store::kMarkerLength;  // window starts
constexpr std::size_t kLongestFile = 4 * store::kSearchWindow;

// A file in memory that counts and checks every read.
class FileInMemory final : public store::ByteSource {
 public:
  FileInMemory(const std::vector<std::uint8_t>& bytes, int failing_read)
      : bytes_(bytes), failing_read_(failing_read) {}

  std::int64_t Length() override { return static_cast<std::int64_t>(bytes_.size()); }
  bool ReadAt(std::int64_t offset, std::span<std::uint8_t> buffer) override {
    ++reads;
    Require(offset >= 0 && static_cast<std::size_t>(offset) + buffer.size() <= bytes_.size());
    Require(buffer.size() <= store::kSearchWindow);  // the file is never held whole
    if (reads == failing_read_) {
      failed = true;
      return false;
    }
    std::memcpy(buffer.data(), bytes_.data() + offset, buffer.size());
    return true;
  }

  int reads = 0;
  bool failed = false;

 private:
  const std::vector<std::uint8_t>& bytes_;
  int failing_read_;
};

std::size_t Read24(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (static_cast<std::size_t>(p[2]) << 16); }

// Where a marker goes: anywhere, or within a few bytes of a window's boundary.
std::size_t MarkerOffset(const std::uint8_t* p, std::size_t length) {
  if (length == 0) return 0;
  if ((p[0] & 0x80) == 0) return Read24(p) % length;
  const std::size_t boundary = (1 + p[1] % 4) * kStride + store::kMarkerLength;
  const std::size_t offset = boundary - 8 + p[2] % 17;
  return offset % length;
}

void PlaceMarker(std::vector<std::uint8_t>& file, std::size_t offset, std::span<const std::uint8_t> marker) {
  for (std::size_t i = 0; i < marker.size() && offset + i < file.size(); ++i) file[offset + i] = marker[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeader) return 0;
  const std::span<const std::uint8_t> marker(store::kMarkedRecord, store::kMarkerLength);
  const std::size_t length = Read24(data) % (kLongestFile + 1);
  std::vector<std::uint8_t> file(length);
  const std::uint8_t* content = data + kHeader;
  const std::size_t content_length = size - kHeader;
  for (std::size_t i = 0; i < length; ++i) file[i] = content_length == 0 ? 0 : content[i % content_length];
  const int markers = data[3] & 3;
  for (int m = 0; m < markers; ++m) PlaceMarker(file, MarkerOffset(data + 4 + 3 * (m & 1), length), marker);
  const int failing_read = data[3] >> 4;  // 0: none fails
  const std::size_t count = data[3] & 0x08 ? store::kRecordLength : (data[2] % (store::kRecordLength + 1));

  FileInMemory source(file, failing_read);
  const store::SearchResult result = store::SearchRecord(source, marker, count);

  const auto found = std::search(file.begin(), file.end(), marker.begin(), marker.end());
  Require(source.reads <= static_cast<int>(length / kStride) + 2);
  if (source.failed) {
    Require(result.status == store::SearchStatus::kReadFailed);
    return 0;
  }
  if (found == file.end()) {
    Require(result.status == store::SearchStatus::kMarkerMissing);
    return 0;
  }
  const std::size_t record_offset = static_cast<std::size_t>(found - file.begin()) + store::kMarkerLength;
  Require(result.status == store::SearchStatus::kFound);
  Require(result.record_position == static_cast<std::int64_t>(record_offset) + 1);
  const std::size_t expected_length = std::min({count, store::kRecordLength, length - record_offset});
  Require(result.record_length == expected_length);
  Require(std::equal(result.record, result.record + expected_length, file.begin() + static_cast<long>(record_offset)));

  // The verifier in the record is what comes before its first zero byte, if it has one.
  char verifier[store::kMaxVerifierLength];
  const std::span<const std::uint8_t> record(result.record, result.record_length);
  const std::size_t verifier_length = store::VerifierInRecord(record, verifier);
  const auto zero = std::find(record.begin(), record.end(), 0);
  Require(verifier_length == (zero == record.end() ? 0 : static_cast<std::size_t>(zero - record.begin())));
  Require(std::memcmp(verifier, record.data(), verifier_length) == 0);
  return 0;
}
