// Unpadded base64url (A-Z a-z 0-9 - _), decoded strictly: one text per byte string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace store {

// Characters needed for `bytes` bytes, without padding.
constexpr std::size_t Base64UrlLength(std::size_t bytes) { return (bytes * 8 + 5) / 6; }

// Writes exactly Base64UrlLength(bytes.size()) characters; false if `out` differs in size.
bool Base64UrlEncode(std::span<const std::uint8_t> bytes, std::span<char> out);

// True only when `text` is the encoding of exactly out.size() bytes: the right length,
// alphabet characters only, and the unused low bits of the last character zero.
bool Base64UrlDecode(std::string_view text, std::span<std::uint8_t> out);

}  // namespace store
