// The record search over in-memory files: window boundaries, file ends, first
// occurrence, and reading the verifier text out of a record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "store/record.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// All four bytes are 0x96 or above and Filler stays below 0x90, so in filler a marker stands only
// where a test plants one.
constexpr std::uint8_t kMarker[] = {0x96, 0x97, 0x98, 0x99};

// An in-memory file that remembers the largest single read, so that a search
// which holds more than one window at a time shows up.
class MemoryFile final : public store::ByteSource {
 public:
  explicit MemoryFile(Bytes bytes) : bytes_(std::move(bytes)) {}
  std::int64_t Length() override { return static_cast<std::int64_t>(bytes_.size()); }
  bool ReadAt(std::int64_t offset, std::span<std::uint8_t> buffer) override {
    largest_read = std::max(largest_read, buffer.size());
    // A read is given whole or refused, never shortened: in a file of 1000 bytes, 10 bytes at 990
    // succeed and 11 fail, so a search may ask for no more than is left. The negative offset is
    // tested before the cast, which would turn it into a huge unsigned one.
    if (fail_reads || offset < 0 ||
        static_cast<std::size_t>(offset) + buffer.size() > bytes_.size()) {
      return false;
    }
    std::copy_n(bytes_.begin() + offset, buffer.size(), buffer.begin());
    return true;
  }
  std::size_t largest_read = 0;
  bool fail_reads = false;

 private:
  Bytes bytes_;
};

// Filler bytes below the marker's values, varied so a misplaced read shows.
Bytes Filler(std::size_t length) {
  Bytes bytes(length);
  // 7 and 0x90 share no factor, so any full run of 144 bytes holds each value once, and i / 0x90
  // shifts every further run by one: offset 0 holds 0, offset 144 holds 1.
  for (std::size_t i = 0; i < length; ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 0x90) % 0x90);
  return bytes;
}

void PlantMarker(Bytes& bytes, std::size_t at) {
  std::copy(std::begin(kMarker), std::end(kMarker), bytes.begin() + at);
}

struct SearchCase {
  const char* name;
  std::size_t file_length;
  std::vector<std::size_t> markers;     // 0-based offsets of planted markers
  std::optional<std::size_t> expected;  // 0-based offset of the marker that must be found
  // The lesser of 30 and what the file has left behind the marker: a marker at 39990 of 40000 puts
  // the record at 39994, which leaves 6 bytes.
  std::size_t expected_record_length;
};

// The cases are laid out for a window of 16000 bytes. A marker at 15999, 15998 or 15997 has only
// 1, 2 or 3 bytes in the first window, so a search that treated each window alone would miss it.
const SearchCase kSearchCases[] = {
    {"straddles the first window, 1 byte before its end", 20000, {15999}, 15999, 30},
    {"straddles the first window, 2 bytes before its end", 20000, {15998}, 15998, 30},
    {"straddles the first window, 3 bytes before its end", 20000, {15997}, 15997, 30},
    {"ends the first window exactly", 20000, {15996}, 15996, 30},
    {"file of exactly one window, marker at its very end", 16000, {15996}, 15996, 0},
    {"file shorter than a window", 1000, {500}, 500, 30},
    {"marker at the start of the file", 1000, {0}, 0, 30},
    {"last window of a 40000-byte file", 40000, {39990}, 39990, 6},
    {"last bytes of a 40000-byte file", 40000, {39996}, 39996, 0},
    {"only the first occurrence counts", 40000, {100, 30000}, 100, 30},
    {"first occurrence in a later window", 40000, {31995, 39000}, 31995, 30},
    {"fewer than 30 bytes after the marker", 1000, {980}, 980, 16},
    {"file that is only the marker", 4, {0}, 0, 0},
    {"empty file", 0, {}, std::nullopt, 0},
    {"marker absent", 40000, {}, std::nullopt, 0},
};

TEST(RecordSearch, FindsTheFirstMarkerAndTheBytesBehindIt) {
  for (const SearchCase& c : kSearchCases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = Filler(c.file_length);
    for (const std::size_t at : c.markers) PlantMarker(bytes, at);
    MemoryFile file(bytes);
    const store::SearchResult result = store::SearchRecord(file, kMarker, store::kRecordLength);
    EXPECT_LE(file.largest_read, store::kSearchWindow);
    if (!c.expected) {
      EXPECT_EQ(result.status, store::SearchStatus::kMarkerMissing);
      continue;
    }
    ASSERT_EQ(result.status, store::SearchStatus::kFound);
    EXPECT_EQ(result.record_position, static_cast<std::int64_t>(*c.expected + 4 + 1));
    // A wrong length ends the test here, as the comparison below runs over that many bytes.
    ASSERT_EQ(result.record_length, c.expected_record_length);
    const auto behind = bytes.begin() + static_cast<std::ptrdiff_t>(*c.expected + 4);
    EXPECT_TRUE(std::equal(result.record, result.record + result.record_length, behind));
  }
}

TEST(RecordSearch, PartialMarkersAreNotFound) {
  // Three of the four marker bytes: at the end of the file, shorter than the marker,
  // and split over the window boundary with the fourth byte wrong.
  Bytes short_file(kMarker, kMarker + 3);
  Bytes tail = Filler(20000);
  std::copy_n(kMarker, 3, tail.end() - 3);
  Bytes split = Filler(20000);
  PlantMarker(split, 15998);
  // The marker covers 15998 to 16001, so this spoils its fourth byte, the second one past the
  // boundary at 16000.
  split[16001] = 0x00;
  for (Bytes* bytes : {&short_file, &tail, &split}) {
    MemoryFile file(*bytes);
    EXPECT_EQ(store::SearchRecord(file, kMarker, store::kRecordLength).status,
              store::SearchStatus::kMarkerMissing);
  }
}

// The file still tells its length, so the search gets as far as reading. The filler holds no
// marker, and yet the answer must be the failed read and not a missing marker.
TEST(RecordSearch, AFailedReadIsReported) {
  MemoryFile file(Filler(1000));
  file.fail_reads = true;
  EXPECT_EQ(store::SearchRecord(file, kMarker, store::kRecordLength).status,
            store::SearchStatus::kReadFailed);
}

// Random files with markers planted anywhere, checked against a plain search of the
// whole file held in memory.
TEST(RecordSearch, AgreesWithAWholeFileSearchOnRandomFiles) {
  // The fixed seed lets the round named in a failure be run again.
  std::mt19937 random(20240501);
  for (int round = 0; round < 300; ++round) {
    Bytes bytes(std::uniform_int_distribution<std::size_t>(0, 50000)(random));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const int planted = std::uniform_int_distribution<int>(0, 2)(random);
    // Below 4 bytes, size() - 4 would wrap around to a huge offset, so such files get no marker.
    for (int i = 0; i < planted && bytes.size() >= 4; ++i) {
      PlantMarker(bytes, std::uniform_int_distribution<std::size_t>(0, bytes.size() - 4)(random));
    }
    MemoryFile file(bytes);
    const store::SearchResult result = store::SearchRecord(file, kMarker, store::kRecordLength);
    // The reference is searched for and not taken from the planted offsets: random bytes may form
    // a marker by chance, and a second plant may damage the first. Planted at 100 and then at 102,
    // the first keeps two bytes and the marker is found at 102.
    const auto found =
        std::search(bytes.begin(), bytes.end(), std::begin(kMarker), std::end(kMarker));
    SCOPED_TRACE(testing::Message() << "round " << round << ", length " << bytes.size());
    if (found == bytes.end()) {
      EXPECT_EQ(result.status, store::SearchStatus::kMarkerMissing);
      continue;
    }
    const auto record_offset = static_cast<std::size_t>(found - bytes.begin()) + 4;
    ASSERT_EQ(result.status, store::SearchStatus::kFound);
    EXPECT_EQ(result.record_position, static_cast<std::int64_t>(record_offset + 1));
    EXPECT_EQ(result.record_length, std::min<std::size_t>(30, bytes.size() - record_offset));
    EXPECT_TRUE(std::equal(result.record, result.record + result.record_length,
                           bytes.begin() + record_offset));
  }
}

struct RecordCase {
  const char* name;
  std::string record;
  std::string expected;
};

TEST(VerifierInRecord, ReadsTheTextBeforeTheFirstZeroByte) {
  // Texts with a zero inside are given an explicit length, as a string made from the literal alone
  // would end at the zero. The literals are split after the zero because a digit right behind it
  // would be read as part of the octal escape.
  const RecordCase cases[] = {
      {"three letters, zero, older bytes",
       std::string("ABC\0"
                   "45678901234567890123456789X",
                   30),
       "ABC"},
      {"thirty bytes without zero", "123456789012345678901234567890", ""},
      {"first byte zero",
       std::string("\0"
                   "23456789012345678901234567890",
                   30),
       ""},
      {"29 characters and the zero", std::string(29, 'Q') + std::string(1, '\0'),
       std::string(29, 'Q')},
      {"short record with zero", std::string("AB\0C", 4), "AB"},
      {"short record without zero", "ABCD", ""},
      {"empty record", "", ""},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    char out[store::kMaxVerifierLength];
    // With the buffer filled, a length that counts more than was written shows up as # in the
    // text.
    std::fill(std::begin(out), std::end(out), '#');
    const std::span<const std::uint8_t> record(
        reinterpret_cast<const std::uint8_t*>(c.record.data()), c.record.size());
    // A record without a zero byte gives length 0, as an empty one does, so thirty characters in a
    // row do not pass for a verifier.
    const std::size_t length = store::VerifierInRecord(record, out);
    EXPECT_EQ(std::string(out, length), c.expected);
  }
}

}  // namespace
