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
// and a to z upper-cased. False if no salt could be drawn or the hash could not run,
// or, for the core's own hash, its memory and some to spare cannot be had now: a
// verifier is stored only where its check can run.
bool MakeVerifier(std::string_view password, Verifier& out);

// The bytes a verifier is made of and compared with for an entry: its first 15,
// trailing blanks removed, a to z upper-cased, 80h to FFh as they are. A disk's key
// slot holds these, so that the keys that pass the lock open the disk. Wiped when
// it goes.
struct ComparedBytes {
  char bytes[15] = {};
  std::size_t length = 0;
  std::string_view View() const { return {bytes, length}; }
  ComparedBytes() = default;
  ComparedBytes(const ComparedBytes&) = delete;
  ComparedBytes& operator=(const ComparedBytes&) = delete;
  ~ComparedBytes() { platform::Wipe(bytes, sizeof bytes); }
};
void CompareForm(std::string_view entry, ComparedBytes& out);

enum class Check {
  kMatches,
  kDiffers,
  kCouldNotRun,  // the hash could not run (no memory): nothing was compared
  kNeverHere,    // a record of the system's hash where only the core's runs and
                 // its memory cannot be had: nothing was compared
};

// Whether the entry, upper-cased the same way, matches the verifier. An empty
// verifier, a malformed one, or an empty entry never matches.
Check CheckPassword(std::string_view entry, std::string_view verifier);

// Where the system has no hash of its own, the core's hash makes verifiers under one
// of a family of schemes: the same memory, the passes fitted to the machine (about
// 1 s a check there, timed when the password is set). The cost of its single-pass
// row, and the letter of the row with the most passes not above `passes`.
platform::Argon2Cost PortableHashCost();
char PortableSchemeLetter(std::uint32_t passes);
// The passes of the scheme the letter names; 0 for a letter of none.
std::uint32_t PortableSchemePasses(char letter);

// True only when CheckPassword finds a match.
bool VerifyPassword(std::string_view entry, std::string_view verifier);

}  // namespace store
