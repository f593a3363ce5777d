// The platform's crypto as a machine without a system hash fills it, linked into a
// second build of the program (tgwguard_portable_hash) in place of the Linux
// layer's: the store then makes and checks verifiers under the DOS program's
// scheme with its own Argon2id, in a few milliseconds instead of 128 MiB and most
// of a second. Everything else is the program as built. For the tests whose
// subject is the save, not the hash: each of their trials runs the program anew.
//
// It defines every function the layer's crypto.cpp does, so the linker takes none
// of that file from the platform library.
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/crypto.h"
#include "tests/store/ordinary_memory.h"
#include "tests/support/portable_hash_crypto.h"

namespace platform {

namespace {

store_testing::OrdinaryMemory* lent = nullptr;
// Each reading a few seconds after the last: a timed pass looks slow, so a new
// verifier gets the fewest passes and its checks stay as quick as can be.
constexpr std::int64_t kClockStepUs = 5'000'000;
std::int64_t clock_now = 0;
int lendings = 0;

}  // namespace

bool HasArgon2id() { return false; }

bool Argon2id(const std::uint8_t*, std::size_t, const std::uint8_t (&)[kArgon2SaltBytes], Argon2Cost,
              std::uint8_t*, std::size_t) {
  return false;
}

HashMemory* LendHashMemory(std::uint32_t blocks) {
  if (lent != nullptr) return nullptr;
  lent = new store_testing::OrdinaryMemory(blocks);
  ++lendings;
  return lent;
}

void GiveBackHashMemory(HashMemory& memory) {
  if (&memory != lent) return;
  lent->Wipe();
  delete lent;
  lent = nullptr;
}

std::int64_t HashClockMicros() { return clock_now += kClockStepUs; }

bool RandomBytes(std::uint8_t* out, std::size_t length) {
  while (length > 0) {
    const ssize_t got = ::getrandom(out, length, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

bool ConstantTimeEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
  std::uint8_t differ = 0;
  for (std::size_t i = 0; i < length; ++i) differ = static_cast<std::uint8_t>(differ | (a[i] ^ b[i]));
  return differ == 0;
}

void Wipe(void* memory, std::size_t length) {
  volatile auto* bytes = static_cast<volatile std::uint8_t*>(memory);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = 0;
}

}  // namespace platform

namespace testing_support {

int HashMemoryLendings() { return platform::lendings; }

}  // namespace testing_support
