// Hashing and randomness, provided by libsodium.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr std::size_t kArgon2SaltBytes = 16;

struct Argon2Cost {
  unsigned long long passes;
  std::size_t memory_bytes;
};

// Argon2id, one lane. False when it cannot run (out of memory).
bool Argon2id(const std::uint8_t* password, std::size_t password_length,
              const std::uint8_t (&salt)[kArgon2SaltBytes], Argon2Cost cost,
              std::uint8_t* out, std::size_t out_length);

// Fills the buffer from the system's random source. False if none is available.
bool RandomBytes(std::uint8_t* out, std::size_t length);

// Equality that takes the same time wherever the bytes differ.
bool ConstantTimeEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t length);

// Zeroes memory in a way the compiler cannot drop.
void Wipe(void* memory, std::size_t length);

}  // namespace platform
