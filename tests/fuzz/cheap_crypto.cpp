// A stand-in for the password hash and the random source, for fuzzing the verifier's
// text: the real hash takes 128 MiB and a good part of a second for every input that
// decodes, which would leave the decoding itself hardly fuzzed. Deterministic, and
// every input byte changes every output byte, so a changed salt or password changes
// the digest as the real hash does.
#include <cstring>

#include "platform/crypto.h"

namespace platform {

namespace {

std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::uint64_t random_state = 1;

}  // namespace

bool HasArgon2id() { return true; }

bool Argon2id(const std::uint8_t* password, std::size_t password_length,
              const std::uint8_t (&salt)[kArgon2SaltBytes], Argon2Cost cost, std::uint8_t* out,
              std::size_t out_length) {
  std::uint64_t h = Mix(cost.passes ^ (static_cast<std::uint64_t>(cost.memory_kib) << 8) ^ password_length);
  for (std::size_t i = 0; i < password_length; ++i) h = Mix(h ^ password[i]);
  for (std::uint8_t byte : salt) h = Mix(h ^ byte);
  for (std::size_t i = 0; i < out_length; ++i) {
    h = Mix(h + i);
    out[i] = static_cast<std::uint8_t>(h >> 56);
  }
  return true;
}

HashMemory* LendHashMemory(std::uint32_t) { return nullptr; }

// Only the core's own hash is timed, and it never runs here.
std::int64_t HashClockMicros() { return 0; }

void GiveBackHashMemory(HashMemory&) {}

bool RandomBytes(std::uint8_t* out, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    random_state = Mix(random_state);
    out[i] = static_cast<std::uint8_t>(random_state);
  }
  return true;
}

bool ConstantTimeEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
  return std::memcmp(a, b, length) == 0;
}

void Wipe(void* memory, std::size_t length) {
  volatile std::uint8_t* bytes = static_cast<volatile std::uint8_t*>(memory);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = 0;
}

}  // namespace platform
