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

namespace store {

namespace {

// Which platforms make new verifiers under a scheme: those whose system hashes, or
// those that run the core's own hash, which is slow and has little memory there.
enum class MadeWhere { kSystemHash, kPortableHash };

struct Scheme {
  char letter;
  platform::Argon2Cost cost;  // passes, KiB
  MadeWhere made_where;
};

// Every row is checked wherever its memory can be had: a 'D' record is accepted on
// either platform, but an 'A' record needs more memory than the DOS hash memory can
// take (at most 64 MiB), so there its check cannot run (Check::kCouldNotRun).
constexpr Scheme kSchemes[] = {
    {'A', {3, 128u * 1024u}, MadeWhere::kSystemHash},
    // Memory that a 640 KiB PC has free beside the program and some drivers, so
    // that no PC needs extended memory to be let in; as many passes as keep one
    // check well within 1 s on a 486-class PC.
    {'D', {5, 384u}, MadeWhere::kPortableHash},
};
// Less memory than this would make guessing a stolen verifier's password cheap.
static_assert(std::all_of(std::begin(kSchemes), std::end(kSchemes),
                          [](const Scheme& s) { return s.cost.memory_kib >= 256; }));

constexpr bool MadeSomewhere(MadeWhere where) {
  return std::any_of(std::begin(kSchemes), std::end(kSchemes),
                     [where](const Scheme& s) { return s.made_where == where; });
}
static_assert(MadeSomewhere(MadeWhere::kSystemHash) && MadeSomewhere(MadeWhere::kPortableHash));

const Scheme& SchemeMadeBy(MadeWhere where) {
  return *std::find_if(std::begin(kSchemes), std::end(kSchemes),
                       [where](const Scheme& s) { return s.made_where == where; });
}

const Scheme& SchemeToMake() {
  return SchemeMadeBy(platform::HasArgon2id() ? MadeWhere::kSystemHash : MadeWhere::kPortableHash);
}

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

const Scheme* FindScheme(char letter) {
  const auto found = std::find_if(std::begin(kSchemes), std::end(kSchemes),
                                  [letter](const Scheme& s) { return s.letter == letter; });
  return found == std::end(kSchemes) ? nullptr : found;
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
  const Scheme& scheme = SchemeToMake();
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

platform::Argon2Cost PortableHashCost() { return SchemeMadeBy(MadeWhere::kPortableHash).cost; }

bool VerifyPassword(std::string_view entry, std::string_view verifier) {
  return CheckPassword(entry, verifier) == Check::kMatches;
}

Check CheckPassword(std::string_view entry, std::string_view verifier) {
  if (verifier.size() != kVerifierLength) return Check::kDiffers;
  const Scheme* scheme = FindScheme(verifier[0]);
  if (scheme == nullptr) return Check::kDiffers;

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
  if (!Digest(normal, *scheme, stored.salt, computed)) return Check::kCouldNotRun;
  const bool matches = platform::ConstantTimeEqual(computed, stored.digest, kDigestBytes);
  platform::Wipe(computed, sizeof computed);
  return matches ? Check::kMatches : Check::kDiffers;
}

}  // namespace store
