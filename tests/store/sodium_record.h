// Verifier texts made outside the store, with libsodium's Argon2id and the record's own
// layout: the letter, then base64url of the 9-byte salt and the first 12 digest bytes;
// the hash's 16-byte salt is those 9 bytes, "TGWGRD" and the letter.
#pragma once

#include <sodium.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "store/base64url.h"

namespace store_testing {

struct SchemeCost {
  char letter;
  std::uint32_t passes;
  std::uint32_t memory_kib;
};

inline constexpr SchemeCost kSystemScheme = {'A', 3, 128u * 1024u};
// The small machine's first scheme, whose records still check.
inline constexpr SchemeCost kSmallMachineScheme = {'D', 5, 384u};
// Its schemes since: this memory, the passes fitted to the machine.
inline constexpr std::uint32_t kFittedSchemeKib = 256u;

// The record of `password` (already upper-cased) under the scheme, with this salt.
inline std::string SodiumRecord(const SchemeCost& scheme, std::string_view password,
                                const std::uint8_t (&salt9)[9]) {
  if (sodium_init() < 0) return {};
  std::uint8_t salt[crypto_pwhash_SALTBYTES];
  const std::string_view tail = "TGWGRD";
  std::copy(salt9, salt9 + 9, salt);
  std::copy(tail.begin(), tail.end(), salt + 9);
  salt[15] = static_cast<std::uint8_t>(scheme.letter);
  std::uint8_t hash[16];
  if (crypto_pwhash(hash, sizeof hash, password.data(), password.size(), salt, scheme.passes,
                    std::size_t{scheme.memory_kib} * 1024u, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return {};
  }
  std::uint8_t packed[21];
  std::copy(salt9, salt9 + 9, packed);
  std::copy(hash, hash + 12, packed + 9);
  std::string text(1 + store::Base64UrlLength(sizeof packed), scheme.letter);
  if (!store::Base64UrlEncode(packed, std::span<char>(text.data() + 1, text.size() - 1))) return {};
  return text;
}

}  // namespace store_testing
