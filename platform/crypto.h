// Hashing and randomness from the system. Where the system has no Argon2id of its own,
// the core's portable one runs over memory the platform lends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/hash_memory.h"

namespace platform {

inline constexpr std::size_t kArgon2SaltBytes = 16;

struct Argon2Cost {
  std::uint32_t passes;
  std::uint32_t memory_kib;
};

// Whether Argon2id below runs here; where it does not, the caller runs the core's own
// over memory from LendHashMemory.
bool HasArgon2id();

// Argon2id (version 13h), one lane. False when it cannot run (out of memory).
bool Argon2id(const std::uint8_t* password, std::size_t password_length,
              const std::uint8_t (&salt)[kArgon2SaltBytes], Argon2Cost cost,
              std::uint8_t* out, std::size_t out_length);

// Memory of exactly `blocks` 1 KiB blocks for the core's Argon2id, or nullptr when
// the platform cannot lend that much. Lent until given back, which wipes it.
HashMemory* LendHashMemory(std::uint32_t blocks);
void GiveBackHashMemory(HashMemory& memory);

// A clock that never goes back, in microseconds: the core's own hash is timed by it
// to fit its cost to the machine.
std::int64_t HashClockMicros();

// Fills the buffer from the system's random source, or where there is none from
// readings of timers and the clock, which the caller hashes. False if it cannot.
bool RandomBytes(std::uint8_t* out, std::size_t length);

// Equality that takes the same time wherever the bytes differ.
bool ConstantTimeEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t length);

// Zeroes memory in a way the compiler cannot drop.
void Wipe(void* memory, std::size_t length);

}  // namespace platform
