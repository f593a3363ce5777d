// Verifier text: a scheme letter, then base64url of the salt and the digest.
// The letter names the hash cost, so schemes can be added as rows while records
// written under older ones keep verifying.
#include "store/verifier.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

#include "platform/code_page.h"
#include "platform/crypto.h"
#include "store/argon2id.h"
#include "store/base64url.h"
#include "store/blake2b.h"
#include "store/cost_fit.h"

namespace store {

namespace {

struct Scheme {
  char letter;
  platform::Argon2Cost cost;  // passes, KiB
};

// Every scheme is checked wherever its memory can be had: a DOS record is accepted on
// either platform, but an 'A' record needs more memory than the DOS hash memory can
// take, so there its check cannot run (Check::kNeverHere).
constexpr Scheme kSystemScheme = {'A', {3, 128u * 1024u}};
// The DOS program's first scheme, made no more: its records still check.
constexpr Scheme kFirstPortableScheme = {'D', {5, 384u}};

// Where the core's own hash runs, it is slow and has little memory: its verifiers are
// made under a family of schemes, one letter for each number of passes, the passes
// fitted to the machine. The memory is what a PC with 640 KiB and a few drivers, but
// no extended memory, still has free beside the program.
constexpr std::uint32_t kPortableKib = 256;
// The first 22 letters for 1 to 22 passes, the rest in steps of 4 for the fastest PCs.
constexpr char kPortableLetters[] = "EFGHIJKLMNOPQRSTUVWXYZbcdefghijklmnopqrstuvwxyz";
constexpr std::uint32_t kPortableRows = sizeof kPortableLetters - 1;
constexpr std::uint32_t kSinglePassRows = 22;

constexpr std::uint32_t PortablePasses(std::uint32_t row) {
  return row < kSinglePassRows ? row + 1 : kSinglePassRows + 2 + 4 * (row - kSinglePassRows);
}

constexpr Scheme PortableScheme(std::uint32_t row) {
  return {kPortableLetters[row], {PortablePasses(row), kPortableKib}};
}

constexpr bool LettersDiffer() {
  const std::string_view letters(kPortableLetters, kPortableRows);
  for (std::uint32_t i = 0; i < kPortableRows; ++i) {
    if (letters.find(letters[i], i + 1) != std::string_view::npos) return false;
  }
  return letters.find(kSystemScheme.letter) == std::string_view::npos &&
         letters.find(kFirstPortableScheme.letter) == std::string_view::npos;
}
static_assert(LettersDiffer());
// Less memory than this would make guessing a stolen verifier's password cheap.
static_assert(kPortableKib >= 256 && kFirstPortableScheme.cost.memory_kib >= 256);

// The portable scheme with the most passes not above `passes`, the first one at least.
Scheme PortableSchemeFor(std::uint32_t passes) {
  std::uint32_t row = 0;
  while (row + 1 < kPortableRows && PortablePasses(row + 1) <= passes) ++row;
  return PortableScheme(row);
}

// A verifier is stored only where its memory and this much more can be had: a
// start with one more driver loaded must still be able to check it.
constexpr std::uint32_t kSpareKib = 64;

constexpr std::size_t kPasswordBytes = 15;
constexpr std::size_t kSaltBytes = 9;
// The platform's random bytes are hashed into the salt: where they are only
// timings and clock readings, hashing spreads them over every bit of it.
constexpr std::size_t kSaltSourceBytes = 32;
constexpr std::size_t kDigestBytes = 12;
constexpr std::size_t kHashBytes = 16;  // the smallest output the hash allows; cut to the digest
constexpr std::size_t kPackedBytes = kSaltBytes + kDigestBytes;
constexpr std::size_t kVerifierLength = 1 + Base64UrlLength(kPackedBytes);
static_assert(kVerifierLength <= kMaxVerifierLength);

// Fills the hash's 16-byte salt beyond our 9 random bytes; it ends in the scheme letter.
constexpr std::string_view kSaltTail = "TGWGRD";
static_assert(kSaltBytes + kSaltTail.size() + 1 == platform::kArgon2SaltBytes);

// The scheme the letter names; false for a letter of none.
bool FindScheme(char letter, Scheme& out) {
  for (const Scheme& fixed : {kSystemScheme, kFirstPortableScheme}) {
    if (fixed.letter == letter) {
      out = fixed;
      return true;
    }
  }
  const std::string_view letters(kPortableLetters, kPortableRows);
  const std::size_t row = letter == '\0' ? std::string_view::npos : letters.find(letter);
  if (row == std::string_view::npos) return false;
  out = PortableScheme(static_cast<std::uint32_t>(row));
  return true;
}

// The bytes that are hashed: the first 15, trailing blanks removed, a to z upper-cased.
// Bytes 80h to FFh stay as they are.
struct NormalPassword {
  std::uint8_t bytes[kPasswordBytes] = {};
  std::size_t length = 0;
  ~NormalPassword() { platform::Wipe(bytes, sizeof bytes); }
};

void Normalise(std::string_view password, NormalPassword& out) {
  const std::string_view kept(password.data(), std::min(password.size(), kPasswordBytes));
  std::size_t length = kept.size();
  while (length > 0 && kept[length - 1] == ' ') --length;
  for (std::size_t i = 0; i < length; ++i) {
    out.bytes[i] = static_cast<std::uint8_t>(platform::AsciiUpperCase(kept[i]));
  }
  out.length = length;
}

}  // namespace

void CompareForm(std::string_view entry, ComparedBytes& out) {
  static_assert(sizeof out.bytes == kPasswordBytes);
  NormalPassword normal;
  Normalise(entry, normal);
  std::copy(normal.bytes, normal.bytes + normal.length, out.bytes);
  out.length = normal.length;
}

namespace {

// Argon2id by the system where it has one, otherwise by the core over lent memory.
bool RunArgon2id(const NormalPassword& password, const std::uint8_t (&salt)[platform::kArgon2SaltBytes],
                 platform::Argon2Cost cost, std::uint8_t (&out)[kHashBytes]) {
  if (platform::HasArgon2id()) {
    return platform::Argon2id(password.bytes, password.length, salt, cost, out, sizeof out);
  }
  platform::HashMemory* const memory = platform::LendHashMemory(cost.memory_kib);
  if (memory == nullptr) return false;
  const bool hashed =
      Argon2idHash({password.bytes, password.length}, salt, cost.passes, *memory, out);
  platform::GiveBackHashMemory(*memory);
  return hashed;
}

// Salted digest of the password under the scheme; false when the hash could not run.
bool Digest(const NormalPassword& password, const Scheme& scheme,
            const std::uint8_t (&salt)[kSaltBytes], std::uint8_t (&digest)[kDigestBytes]) {
  std::uint8_t full_salt[platform::kArgon2SaltBytes];
  std::copy(std::begin(salt), std::end(salt), full_salt);
  std::copy(kSaltTail.begin(), kSaltTail.end(), full_salt + kSaltBytes);
  full_salt[platform::kArgon2SaltBytes - 1] = static_cast<std::uint8_t>(scheme.letter);
  std::uint8_t hash[kHashBytes];
  const bool hashed = RunArgon2id(password, full_salt, scheme.cost, hash);
  if (hashed) std::copy(hash, hash + kDigestBytes, digest);
  platform::Wipe(hash, sizeof hash);
  platform::Wipe(full_salt, sizeof full_salt);
  return hashed;
}

// No record is made dearer than this: on the slowest PC the program runs on (a
// 386SX, DOSBox's 3000 cycles) a pass takes about 2.2 s, so any record made
// anywhere checks there in under half a minute.
constexpr std::uint32_t kMostPasses = 12;

std::uint32_t RowPasses(std::uint32_t passes) { return PortableSchemeFor(passes).cost.passes; }

// The scheme a new verifier is made under: the system's, or the portable row fitted
// to this machine. False where the memory, with room to spare, cannot be had right now.
bool SchemeToMake(Scheme& scheme) {
  if (platform::HasArgon2id()) {
    scheme = kSystemScheme;
    return true;
  }
  platform::HashMemory* const room = platform::LendHashMemory(kPortableKib + kSpareKib);
  if (room == nullptr) return false;
  platform::GiveBackHashMemory(*room);

  platform::HashMemory* const memory = platform::LendHashMemory(kPortableKib);
  if (memory == nullptr) return false;
  const std::uint32_t passes = FitPasses(*memory, kMostPasses, RowPasses);
  platform::GiveBackHashMemory(*memory);
  if (passes == 0) return false;
  scheme = PortableSchemeFor(passes);
  return true;
}

// Salt and digest side by side, as they are encoded.
struct Packed {
  std::uint8_t salt[kSaltBytes] = {};
  std::uint8_t digest[kDigestBytes] = {};
  ~Packed() {
    platform::Wipe(salt, sizeof salt);
    platform::Wipe(digest, sizeof digest);
  }
};

}  // namespace

bool MakeVerifier(std::string_view password, Verifier& out) {
  out = Verifier{};
  NormalPassword normal;
  Normalise(password, normal);
  if (normal.length == 0) return false;
  Scheme scheme{};
  if (!SchemeToMake(scheme)) return false;
  Packed packed;
  std::uint8_t source[kSaltSourceBytes];
  const bool drawn = platform::RandomBytes(source, sizeof source) && Blake2bHash(source, packed.salt);
  platform::Wipe(source, sizeof source);
  if (!drawn) return false;
  if (!Digest(normal, scheme, packed.salt, packed.digest)) return false;

  std::uint8_t bytes[kPackedBytes];
  std::copy(std::begin(packed.salt), std::end(packed.salt), bytes);
  std::copy(std::begin(packed.digest), std::end(packed.digest), bytes + kSaltBytes);
  out.text[0] = scheme.letter;
  const bool encoded = Base64UrlEncode(bytes, std::span<char>(out.text + 1, kVerifierLength - 1));
  platform::Wipe(bytes, sizeof bytes);
  if (!encoded) {
    out = Verifier{};
    return false;
  }
  out.length = kVerifierLength;
  return true;
}

platform::Argon2Cost PortableHashCost() { return PortableScheme(0).cost; }

char PortableSchemeLetter(std::uint32_t passes) { return PortableSchemeFor(passes).letter; }

std::uint32_t PortableSchemePasses(char letter) {
  Scheme scheme{};
  return FindScheme(letter, scheme) ? scheme.cost.passes : 0;
}

bool VerifyPassword(std::string_view entry, std::string_view verifier) {
  return CheckPassword(entry, verifier) == Check::kMatches;
}

Check CheckPassword(std::string_view entry, std::string_view verifier) {
  if (verifier.size() != kVerifierLength) return Check::kDiffers;
  Scheme scheme{};
  if (!FindScheme(verifier[0], scheme)) return Check::kDiffers;

  std::uint8_t bytes[kPackedBytes];
  const bool decoded = Base64UrlDecode({verifier.data() + 1, kVerifierLength - 1}, bytes);
  Packed stored;
  std::copy(bytes, bytes + kSaltBytes, stored.salt);
  std::copy(bytes + kSaltBytes, bytes + kPackedBytes, stored.digest);
  platform::Wipe(bytes, sizeof bytes);
  if (!decoded) return Check::kDiffers;

  NormalPassword normal;
  Normalise(entry, normal);
  if (normal.length == 0) return Check::kDiffers;
  std::uint8_t computed[kDigestBytes];
  if (!Digest(normal, scheme, stored.salt, computed)) {
    return scheme.letter == kSystemScheme.letter && !platform::HasArgon2id() ? Check::kNeverHere
                                                                             : Check::kCouldNotRun;
  }
  const bool matches = platform::ConstantTimeEqual(computed, stored.digest, kDigestBytes);
  platform::Wipe(computed, sizeof computed);
  return matches ? Check::kMatches : Check::kDiffers;
}

}  // namespace store
