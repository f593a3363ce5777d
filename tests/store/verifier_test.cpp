// Verifiers made and checked with the real libsodium. Every hash costs a good part
// of a second, so the cases share a few verifiers.
#include "store/verifier.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/store/sodium_record.h"

namespace {

std::string Make(std::string_view password) {
  store::Verifier verifier;
  EXPECT_TRUE(store::MakeVerifier(password, verifier)) << password;
  EXPECT_EQ(verifier.text[verifier.length], '\0');
  return std::string(verifier.View());
}

struct Entry {
  std::string typed;
  bool accepted;
};

void ExpectEntries(const std::string& verifier, std::initializer_list<Entry> entries) {
  for (const Entry& e : entries) {
    EXPECT_EQ(store::VerifyPassword(e.typed, verifier), e.accepted)
        << "entry \"" << e.typed << "\"";
  }
}

TEST(Verifier, IsTwentyNinePrintableCharactersUnderSchemeA) {
  const std::string verifier = Make("secret");
  ASSERT_EQ(verifier.size(), 29u);
  EXPECT_EQ(verifier[0], 'A');
  for (const char c : verifier.substr(1)) {
    EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_')
        << verifier;
  }
  // A fresh salt each time.
  EXPECT_NE(Make("secret"), verifier);
}

TEST(Verifier, AcceptsThePasswordInAnyCaseOfAToZOnly) {
  ExpectEntries(Make("Secret7"), {
                                     {"Secret7", true},
                                     {"SECRET7", true},
                                     {"sEcReT7", true},
                                     {"Secret7 ", true},  // trailing blanks never count
                                     {"Secret8", false},
                                     {"Secret", false},
                                     {"Secret77", false},
                                     {"", false},
                                 });
  // Bytes 80h to FFh are compared as they are: E9h and C9h are not a case pair here.
  ExpectEntries(Make("caf\xE9"), {{"CAF\xE9", true}, {"caf\xC9", false}, {"CAFE", false}});
}

// A record made on the small machine is checked here too, under its own cost.
TEST(Verifier, AcceptsRecordsOfBothSchemesMadeOutsideTheStore) {
  const std::uint8_t salt[9] = {0x00, 0xFF, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x7F};
  for (const store_testing::SchemeCost& scheme :
       {store_testing::kSmallMachineScheme, store_testing::kSystemScheme}) {
    const std::string record = store_testing::SodiumRecord(scheme, "SECRET7", salt);
    ASSERT_EQ(record.size(), 29u);
    ExpectEntries(record, {{"secret7", true}, {"Secret7", true}, {"Secret8", false}});
    // The letter chooses the cost and ends the hash's salt: under the other letter the
    // same salt and digest match nothing.
    std::string other = record;
    other[0] = scheme.letter == 'A' ? 'D' : 'A';
    EXPECT_FALSE(store::VerifyPassword("SECRET7", other)) << other;
  }
}

TEST(Verifier, HashesOnlyTheFirstFifteenCharactersWithoutTrailingBlanks) {
  ExpectEntries(
      Make("abcdefghijklmnoXYZ"),
      {{"ABCDEFGHIJKLMNO", true}, {"abcdefghijklmnoQQQ", true}, {"ABCDEFGHIJKLMN", false}});
  ExpectEntries(Make("pass   "), {{"pass", true}, {"PASS", true}});
}

TEST(Verifier, EmptyPasswordsGiveNoVerifier) {
  store::Verifier verifier;
  EXPECT_FALSE(store::MakeVerifier("", verifier));
  EXPECT_FALSE(store::MakeVerifier("   ", verifier));
  EXPECT_EQ(verifier.length, 0u);
}

// Replaces the character at `at` by another one of the alphabet.
std::string ChangedAt(std::string text, std::size_t at) {
  text[at] = text[at] == 'B' ? 'C' : 'B';
  return text;
}

TEST(Verifier, MalformedOrAlteredVerifiersNeverMatch) {
  const std::string good = Make("secret");
  ASSERT_TRUE(store::VerifyPassword("secret", good));
  std::string with_plus = good;
  with_plus[10] = '+';
  std::string with_equals = good;
  with_equals[28] = '=';
  std::string other_scheme = good;
  other_scheme[0] = 'B';
  std::string lower_scheme = good;
  lower_scheme[0] = 'a';
  const std::string malformed[] = {
      "",
      good.substr(0, 28),
      good + "A",
      good + std::string(1, '\0'),
      other_scheme,
      lower_scheme,
      with_plus,
      with_equals,
      "123456789012345678901234567890",
      ChangedAt(good, 3),   // salt
      ChangedAt(good, 25),  // digest
  };
  for (const std::string& verifier : malformed) {
    EXPECT_FALSE(store::VerifyPassword("secret", verifier)) << "verifier \"" << verifier << "\"";
  }
}

// Runs `body` in a child whose address space leaves no room for the hash's memory.
int ExitStatusWithoutMemoryForTheHash(bool (*body)()) {
  const pid_t child = fork();
  if (child == 0) {
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    const rlim_t room =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (32u << 20);
    const rlimit limit{room, room};
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    _exit(body() ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(Verifier, AHashThatCannotRunVerifiesNothing) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
  }
  static std::string verifier;
  verifier = Make("secret");
  EXPECT_EQ(
      ExitStatusWithoutMemoryForTheHash([] { return store::VerifyPassword("secret", verifier); }),
      0);
  EXPECT_EQ(ExitStatusWithoutMemoryForTheHash([] {
              store::Verifier made;
              return store::MakeVerifier("secret", made) || made.length != 0;
            }),
            0);
}

}  // namespace

// A disk's key slot holds the compared form, so it must be exactly what a verifier
// is made of: and a verifier of the form accepts the entry it came from.
TEST(Verifier, TheComparedFormIsWhatTheVerifierHashes) {
  struct Case {
    std::string entry;
    std::string compared;
  };
  const Case cases[] = {
      {"gate42", "GATE42"},
      {"Neu\xE1", "NEU\xE1"},                         // code page 437's sharp s stays as it is
      {"trailing   ", "TRAILING"},                    // trailing blanks go
      {" inner space", " INNER SPACE"},               // others stay
      {"abcdefghijklmnopq", "ABCDEFGHIJKLMNO"},       // the first 15 only
      {"\x81\x84z", "\x81\x84Z"},                     // only a to z change
  };
  for (const Case& c : cases) {
    store::ComparedBytes form;
    store::CompareForm(c.entry, form);
    EXPECT_EQ(std::string(form.View()), c.compared) << c.entry;
  }
  const std::string verifier = Make("Mixed Case 9");
  store::ComparedBytes form;
  store::CompareForm("Mixed Case 9", form);
  EXPECT_TRUE(store::VerifyPassword(form.View(), verifier));
}
