#include "store/record.h"

#include <algorithm>

namespace store {

void FormMarker(std::uint8_t (&marker)[kMarkerLength]) {
  // The empty asm hides the base from the optimiser, so the four bytes are never
  // folded into one constant that would be a second copy of the marker.
  std::uint8_t base = 0x95;
  __asm__("" : "+r"(base));
  for (std::size_t i = 0; i < kMarkerLength; ++i) marker[i] = static_cast<std::uint8_t>(base + 1 + i);
}

std::int64_t FindMarker(std::span<const std::uint8_t> window,
                        std::span<const std::uint8_t> marker) {
  if (marker.empty() || marker.size() > window.size()) return -1;
  const auto found = std::search(window.begin(), window.end(), marker.begin(), marker.end());
  return found == window.end() ? -1 : found - window.begin();
}

SearchResult SearchRecord(ByteSource& source, std::span<const std::uint8_t> marker,
                          std::size_t count) {
  SearchResult result;
  // Windows must overlap by the marker and still move forward.
  if (marker.empty() || marker.size() >= kSearchWindow) return result;
  const std::int64_t length = source.Length();
  if (length < 0) {
    result.status = SearchStatus::kReadFailed;
    return result;
  }
  const auto marker_length = static_cast<std::int64_t>(marker.size());
  std::uint8_t window[kSearchWindow];
  std::int64_t pos = 1;  // 1-based position of the window's first byte
  for (;;) {
    const std::int64_t w = std::min<std::int64_t>(kSearchWindow, length - pos + 1);
    const std::span<std::uint8_t> bytes(window, static_cast<std::size_t>(w));
    if (w > 0 && !source.ReadAt(pos - 1, bytes)) {
      result.status = SearchStatus::kReadFailed;
      return result;
    }
    const std::int64_t k = FindMarker(bytes, marker);
    if (k >= 0) {
      result.record_position = pos + k + marker_length;
      const std::int64_t after = length - (result.record_position - 1);
      result.record_length =
          static_cast<std::size_t>(std::min<std::int64_t>(std::min(count, kRecordLength), after));
      const std::span<std::uint8_t> record(result.record, result.record_length);
      if (!record.empty() && !source.ReadAt(result.record_position - 1, record)) {
        result.status = SearchStatus::kReadFailed;
        return result;
      }
      result.status = SearchStatus::kFound;
      return result;
    }
    if (pos + w - 1 >= length) return result;
    pos = pos + w - marker_length;
  }
}

std::size_t VerifierInRecord(std::span<const std::uint8_t> record,
                             std::span<char, kMaxVerifierLength> out) {
  const std::span<const std::uint8_t> held = record.first(std::min(record.size(), kRecordLength));
  const auto zero = std::find(held.begin(), held.end(), std::uint8_t{0});
  // No zero byte at all: the factory state, no password set.
  if (zero == held.end()) return 0;
  const auto length = static_cast<std::size_t>(zero - held.begin());
  std::copy(held.begin(), zero, out.begin());
  return length;
}

}  // namespace store
