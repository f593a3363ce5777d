/*
 * Converts bytes to unpadded base64url text and back. Both directions shift input into a small bit
 * accumulator and emit from its top; decoding uses a table inverted from the alphabet at compile
 * time.
 */
#include "store/base64url.h"

#include <array>

namespace store {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::int8_t kNotInAlphabet = -1;

constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
  std::array<std::int8_t, 256> table{};
  table.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr std::array<std::int8_t, 256> kDecodeTable = MakeDecodeTable();

}  // namespace

bool Base64UrlEncode(std::span<const std::uint8_t> bytes, std::span<char> out) {
  if (out.size() != Base64UrlLength(bytes.size())) return false;
  std::uint32_t bits = 0;
  int held = 0;
  std::size_t n = 0;
  for (const std::uint8_t byte : bytes) {
    bits = (bits << 8) | byte;
    held += 8;
    while (held >= 6) {
      held -= 6;
      out[n++] = kAlphabet[(bits >> held) & 0x3F];
    }
    bits &= (1u << held) - 1;
  }
  // Two or four bits left over are padded below with zeros: FFh gives '_', then 3 << 4 = 48, 'w'.
  if (held > 0) out[n++] = kAlphabet[(bits << (6 - held)) & 0x3F];
  return true;
}

bool Base64UrlDecode(std::string_view text, std::span<std::uint8_t> out) {
  // The exact length also keeps n within out.
  if (text.size() != Base64UrlLength(out.size())) return false;
  std::uint32_t bits = 0;
  int held = 0;
  std::size_t n = 0;
  for (const char c : text) {
    // The cast keeps the index from going negative where char is signed.
    const std::int8_t value = kDecodeTable[static_cast<unsigned char>(c)];
    // The bytes decoded so far stay in out.
    if (value == kNotInAlphabet) return false;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out[n++] = static_cast<std::uint8_t>(bits >> held);
    }
    // Drops the bits already written, so that the final test sees just the leftovers: "_w" leaves
    // 0, "_x" leaves 1 and is refused.
    bits &= (1u << held) - 1;
  }
  // Bits left over belong to no byte; a canonical text leaves them zero.
  return bits == 0;
}

}  // namespace store
