// Argon2id (version 13h, one lane), portable: the blocks live in memory the platform
// lends and are moved one at a time, so that a machine whose memory lies beyond the
// program's own reach can run it. No heap, no 64-bit division, no floating point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/hash_memory.h"

namespace store {

inline constexpr std::size_t kArgon2idSaltBytes = 16;

// Hashes the password with the salt in memory.Blocks() KiB for the given passes and
// fills out (4 bytes or more). False, with out untouched, if the memory holds fewer
// than 8 blocks, passes is 0 or out is too short; false too when a move of the
// memory failed, and out is then not the hash.
bool Argon2idHash(std::span<const std::uint8_t> password,
                  std::span<const std::uint8_t, kArgon2idSaltBytes> salt, std::uint32_t passes,
                  platform::HashMemory& memory, std::span<std::uint8_t> out);

}  // namespace store
