// The crypto seam on DOS: salts from the salt pool; the hash runs in the core.
#include "platform/crypto.h"

#include "platform/dos/clock.h"
#include "platform/dos/far_hash_memory.h"
#include "platform/dos/salt_pool.h"

namespace platform {

namespace {

// Shared by every loan: Take starts by releasing what it held, so a second LendHashMemory before
// GiveBackHashMemory would wipe and free the blocks of the first.
dos::FarHashMemory hash_memory;

}  // namespace

bool HasArgon2id() { return false; }

bool Argon2id(const std::uint8_t*, std::size_t, const std::uint8_t (&)[kArgon2SaltBytes], Argon2Cost,
              std::uint8_t*, std::size_t) {
  return false;
}

HashMemory* LendHashMemory(std::uint32_t blocks) { return hash_memory.Take(blocks) ? &hash_memory : nullptr; }

void GiveBackHashMemory(HashMemory&) { hash_memory.Release(); }

std::int64_t HashClockMicros() { return dos::MicrosSinceStart(); }

bool RandomBytes(std::uint8_t* out, std::size_t length) {
  dos::DrawSalt(out, length);
  return true;
}

bool ConstantTimeEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
  std::uint8_t difference = 0;
  // Differences are gathered with OR and no early exit, so the time taken does not show where the
  // first one lies; 0x41 against 0x43 leaves 2.
  for (std::size_t i = 0; i < length; ++i) difference |= static_cast<std::uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

void Wipe(void* memory, std::size_t length) {
  // Through volatile the stores stay, even where the compiler sees that the memory is never read
  // again.
  auto* bytes = static_cast<volatile std::uint8_t*>(memory);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = 0;
}

}  // namespace platform
