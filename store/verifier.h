// Salted one-way verifiers of passwords, as stored in the record.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/crypto.h"
#include "store/record.h"

namespace store {

// Printable text of at most 29 characters, zero-terminated.
struct Verifier {
  char text[kMaxVerifierLength + 1] = {};
  std::size_t length = 0;
  std::string_view View() const { return {text, length}; }
};

// Makes a verifier of the password's first 15 characters, trailing blanks removed
// and a to z upper-cased. False if no salt could be drawn or the hash could not run.
bool MakeVerifier(std::string_view password, Verifier& out);

enum class Check {
  kMatches,
  kDiffers,
  kCouldNotRun,  // the hash could not run (no memory): nothing was compared
};

// Whether the entry, upper-cased the same way, matches the verifier. An empty
// verifier, a malformed one, or an empty entry never matches.
Check CheckPassword(std::string_view entry, std::string_view verifier);

// The cost of the scheme that the core's own hash makes verifiers under, where the
// system has no hash of its own.
platform::Argon2Cost PortableHashCost();

// True only when CheckPassword finds a match.
bool VerifyPassword(std::string_view entry, std::string_view verifier);

}  // namespace store
