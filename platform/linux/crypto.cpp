#include "platform/crypto.h"

#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <sodium.h>

#include <cerrno>

namespace platform {

namespace {

// The kernel's random source as a salt needs it: it may wait, at early boot,
// until the kernel's pool is ready. Only a new verifier draws from it.
bool FillFromKernel(void* buffer, std::size_t length) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    const ssize_t got = ::getrandom(bytes, length, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

// Bytes that must not wait for the kernel's pool: GRND_INSECURE, or on kernels
// that lack it (or getrandom itself) /dev/urandom, which never blocks either.
bool FillWithoutWaiting(void* buffer, std::size_t length) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  int device = -1;
  while (length > 0) {
    ssize_t got = -1;
    if (device < 0) {
      got = ::getrandom(bytes, length, GRND_INSECURE);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EINVAL || errno == ENOSYS)) {
        device = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (device < 0) return false;
        continue;
      }
    } else {
      got = ::read(device, bytes, length);
      if (got < 0 && errno == EINTR) continue;
    }
    if (got <= 0) break;
    bytes += got;
    length -= static_cast<std::size_t>(got);
  }
  if (device >= 0) ::close(device);
  return length == 0;
}

// What libsodium itself draws through, for its guard bytes at set-up: the lock
// sets it up to check a password, so this must not wait. It has no way to fail.
void KernelRandom(void* buffer, std::size_t length) {
  if (!FillWithoutWaiting(buffer, length)) sodium_misuse();
}

std::uint32_t KernelRandomWord() {
  std::uint32_t word = 0;
  KernelRandom(&word, sizeof word);
  return word;
}

const char* KernelRandomName() { return "kernel getrandom"; }

randombytes_implementation kKernelRandom = {
    KernelRandomName, KernelRandomWord, nullptr, nullptr, KernelRandom, nullptr,
};

// libsodium must be set up once before its hash and random functions are used. The
// program has one thread, so a plain flag does what a guarded static would.
enum class Sodium { kNotTried, kReady, kFailed };
Sodium sodium = Sodium::kNotTried;

bool SodiumReady() {
  if (sodium == Sodium::kNotTried) {
    const bool ready = randombytes_set_implementation(&kKernelRandom) == 0 && sodium_init() >= 0;
    sodium = ready ? Sodium::kReady : Sodium::kFailed;
  }
  return sodium == Sodium::kReady;
}

}  // namespace

bool HasArgon2id() { return true; }

bool Argon2id(const std::uint8_t* password, std::size_t password_length,
              const std::uint8_t (&salt)[kArgon2SaltBytes], Argon2Cost cost, std::uint8_t* out,
              std::size_t out_length) {
  static_assert(kArgon2SaltBytes == crypto_pwhash_SALTBYTES);
  if (!SodiumReady()) return false;
  return crypto_pwhash(out, out_length, reinterpret_cast<const char*>(password), password_length,
                       salt, cost.passes, std::size_t{cost.memory_kib} * 1024u,
                       crypto_pwhash_ALG_ARGON2ID13) == 0;
}

// libsodium hashes here, so the core's own hash is never lent memory.
HashMemory* LendHashMemory(std::uint32_t) { return nullptr; }

void GiveBackHashMemory(HashMemory&) {}

std::int64_t HashClockMicros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

bool RandomBytes(std::uint8_t* out, std::size_t length) { return FillFromKernel(out, length); }

bool ConstantTimeEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
  return sodium_memcmp(a, b, length) == 0;
}

void Wipe(void* memory, std::size_t length) { sodium_memzero(memory, length); }

}  // namespace platform
