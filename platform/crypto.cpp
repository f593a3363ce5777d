/*
 * Hands hashing, random bytes, comparison and wiping to libsodium; the first two share one set-up
 * check and return false if it failed.
 */
#include "platform/crypto.h"

#include <sodium.h>

namespace platform {

namespace {

// libsodium must be set up once before its hash and random functions are used.
bool SodiumReady() {
  // Runs once and keeps its result, even a failure; 1 means already set up, hence >= 0.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

bool Argon2id(const std::uint8_t* password, std::size_t password_length,
              const std::uint8_t (&salt)[kArgon2SaltBytes], Argon2Cost cost, std::uint8_t* out,
              std::size_t out_length) {
  // crypto_pwhash takes no salt length, so the sizes must match.
  static_assert(kArgon2SaltBytes == crypto_pwhash_SALTBYTES);
  if (!SodiumReady()) return false;
  return crypto_pwhash(out, out_length, reinterpret_cast<const char*>(password), password_length,
                       salt, cost.passes, cost.memory_bytes, crypto_pwhash_ALG_ARGON2ID13) == 0;
}

bool RandomBytes(std::uint8_t* out, std::size_t length) {
  if (!SodiumReady()) return false;
  randombytes_buf(out, length);
  return true;
}

bool ConstantTimeEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
  // 0 means equal, -1 different; it gives no order.
  return sodium_memcmp(a, b, length) == 0;
}

void Wipe(void* memory, std::size_t length) { sodium_memzero(memory, length); }

}  // namespace platform
