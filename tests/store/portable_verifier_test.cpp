// Verifiers on a platform without a system hash, as on the small machine: the store
// makes them with its own Argon2id under a letter that names the passes fitted to the
// machine, checks records of every scheme, and the digests are libsodium's.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "store/base64url.h"
#include "store/verifier.h"
#include "tests/store/portable_crypto.h"
#include "tests/store/sodium_record.h"

namespace {

using store_testing::Lending;
using store_testing::ResetLending;

constexpr std::uint32_t kSmallMachineBlocks = 15u * 1024u;  // what its extended memory lends

std::string Make(std::string_view password) {
  store::Verifier verifier;
  EXPECT_TRUE(store::MakeVerifier(password, verifier)) << password;
  return std::string(verifier.View());
}

// The salt of a made verifier, from its text.
std::array<std::uint8_t, 9> SaltOf(const std::string& made) {
  std::uint8_t packed[21] = {};
  EXPECT_TRUE(store::Base64UrlDecode(std::string_view(made).substr(1), packed)) << made;
  std::array<std::uint8_t, 9> salt{};
  std::copy(packed, packed + 9, salt.begin());
  return salt;
}

std::string SodiumRecordOf(const std::string& made, std::uint32_t passes) {
  const std::array<std::uint8_t, 9> salt = SaltOf(made);
  std::uint8_t salt9[9];
  std::copy(salt.begin(), salt.end(), salt9);
  return store_testing::SodiumRecord({made[0], passes, store_testing::kFittedSchemeKib}, "SECRET7", salt9);
}

TEST(PortableVerifier, MakesFittedRecordsThatLibsodiumAgreesWith) {
  ResetLending(kSmallMachineBlocks);
  const std::string made = Make("Secret7");
  ASSERT_EQ(made.size(), 29u);
  EXPECT_EQ(Lending().last_blocks, store_testing::kFittedSchemeKib);
  // A pass timed at a quarter of a second: four passes make a check of about 1 s.
  EXPECT_EQ(SodiumRecordOf(made, 4), made);

  EXPECT_TRUE(store::VerifyPassword("sEcReT7", made));
  EXPECT_FALSE(store::VerifyPassword("Secret8", made));
  EXPECT_NE(Make("Secret7"), made);  // a fresh salt each time
  EXPECT_EQ(Lending().lent, Lending().given_back);
}

// The passes are fitted to the machine that sets the password, so that a check there
// takes about 1 s: at least one, and on the fastest machines no more than 12, which
// the slowest PC checks in under half a minute. The letter names them, so a check
// anywhere runs the same cost.
TEST(PortableVerifier, FitsThePassesToTheTimeOfOnePassAndNamesThemInTheLetter) {
  struct Case {
    std::int64_t one_pass_us;
    std::uint32_t passes;
  };
  const Case cases[] = {
      {12'800'000, 1},  // a check of the first scheme took 12.8 s on a slow PC
      {1'400'000, 1},
      {700'000, 1},
      {300'000, 3},
      {100'000, 10},
      {83'000, 12},
      {45'000, 12},
      {1, 12},
  };
  std::string letters;
  for (const Case& c : cases) {
    ResetLending(kSmallMachineBlocks);
    store_testing::SetClockStep(c.one_pass_us);
    const std::string made = Make("Secret7");
    ASSERT_EQ(made.size(), 29u);
    EXPECT_EQ(SodiumRecordOf(made, c.passes), made) << c.one_pass_us << " us a pass";
    ResetLending(kSmallMachineBlocks);
    EXPECT_TRUE(store::VerifyPassword("secret7", made)) << made;
    EXPECT_FALSE(store::VerifyPassword("secret8", made)) << made;
    if (letters.empty() || letters.back() != made[0]) letters += made[0];
  }
  EXPECT_EQ(letters.size(), 4u) << "one letter for each number of passes: " << letters;
  EXPECT_EQ(letters.find_first_of("AD"), std::string::npos) << letters;
}

// A clock that lies for a while (an emulator catching up with its host) times a
// pass short: the slowest of the timed passes counts, and the chosen cost, timed
// whole, is fitted again until it takes about a second. Either way a quarter of a
// second a pass gives four passes.
TEST(PortableVerifier, AClockThatLiesForAWhileDoesNotMakeTheRecordDearer) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> steps_us;  // a pass of work each, the last for the rest
  };
  const Case cases[] = {
      {"the first pass timed short", {8'000, 250'000}},
      {"every timed pass short, the whole check long", {20'000, 20'000, 20'000, 250'000}},
  };
  for (const Case& c : cases) {
    ResetLending(kSmallMachineBlocks);
    store_testing::SetClockSteps(c.steps_us);
    const std::string made = Make("Secret7");
    ASSERT_EQ(made.size(), 29u);
    EXPECT_EQ(SodiumRecordOf(made, 4), made) << c.what;
  }
}

TEST(PortableVerifier, ChecksRecordsOfTheFirstSmallMachineScheme) {
  const std::uint8_t salt[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::string record = store_testing::SodiumRecord(store_testing::kSmallMachineScheme, "SECRET7", salt);
  ASSERT_EQ(record.size(), 29u);
  ResetLending(store_testing::kSmallMachineScheme.memory_kib);
  EXPECT_TRUE(store::VerifyPassword("secret7", record));
  EXPECT_FALSE(store::VerifyPassword("secret8", record));
  EXPECT_EQ(Lending().last_blocks, store_testing::kSmallMachineScheme.memory_kib);
}

// Where the platform's random bytes are timings and clock readings, like DOS's,
// the salt is hashed from all of them: never the bytes themselves, and a change
// in the last of them still makes another salt.
TEST(PortableVerifier, HashesTheSaltFromEveryByteThePlatformGives) {
  ResetLending(kSmallMachineBlocks);
  const auto salt_of = [](std::vector<std::uint8_t> material) {
    store_testing::FixRandomBytes(std::move(material));
    const std::string made = Make("Secret7");
    store_testing::FixRandomBytes({});
    std::vector<std::uint8_t> packed(21);
    EXPECT_TRUE(store::Base64UrlDecode(std::string_view(made).substr(1), packed));
    return std::vector<std::uint8_t>(packed.begin(), packed.begin() + 9);
  };
  std::vector<std::uint8_t> readings(32, 0x00);
  readings[0] = 0x01;
  const std::vector<std::uint8_t> salt = salt_of(readings);
  EXPECT_NE(salt, std::vector<std::uint8_t>(readings.begin(), readings.begin() + 9));
  EXPECT_EQ(salt_of(readings), salt) << "the same readings, the same salt";
  readings[31] = 0x01;
  EXPECT_NE(salt_of(readings), salt);
}

TEST(PortableVerifier, ChecksTheSystemSchemeWhereTheMemoryCanBeLent) {
  const std::uint8_t salt[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  const std::string record = store_testing::SodiumRecord(store_testing::kSystemScheme, "SECRET7", salt);
  ASSERT_EQ(record.size(), 29u);

  ResetLending(store_testing::kSystemScheme.memory_kib);
  EXPECT_TRUE(store::VerifyPassword("secret7", record));
  EXPECT_FALSE(store::VerifyPassword("secret8", record));
  EXPECT_EQ(Lending().lent, 2);
  EXPECT_EQ(Lending().given_back, 2);

  // The small machine cannot lend 128 MiB: its own records still verify, these never.
  ResetLending(kSmallMachineBlocks);
  EXPECT_FALSE(store::VerifyPassword("secret7", record));
  EXPECT_EQ(store::CheckPassword("secret7", record), store::Check::kNeverHere);
  EXPECT_EQ(Lending().last_blocks, store_testing::kSystemScheme.memory_kib);
  EXPECT_EQ(Lending().lent, 0);
}

// A verifier is stored only where its check can run with room to spare (64 KiB
// beyond its own memory); a check needs only its own memory.
TEST(PortableVerifier, WithoutMemoryForTheHashNoVerifierIsMadeAndNoneMatches) {
  ResetLending(kSmallMachineBlocks);
  const std::string made = Make("secret");
  struct Case {
    std::uint32_t lendable_blocks;
    bool made;
    bool checked;
  };
  const Case cases[] = {
      {store_testing::kFittedSchemeKib - 1, false, false},
      {store_testing::kFittedSchemeKib, false, true},
      {store_testing::kFittedSchemeKib + 63, false, true},
      {store_testing::kFittedSchemeKib + 64, true, true},
  };
  for (const Case& c : cases) {
    ResetLending(c.lendable_blocks);
    store::Verifier verifier;
    EXPECT_EQ(store::MakeVerifier("secret", verifier), c.made) << c.lendable_blocks << " KiB";
    if (!c.made) {
      EXPECT_EQ(verifier.length, 0u);
    }
    EXPECT_EQ(Lending().lent, Lending().given_back);
    ResetLending(c.lendable_blocks);
    EXPECT_EQ(store::CheckPassword("secret", made),
              c.checked ? store::Check::kMatches : store::Check::kCouldNotRun)
        << c.lendable_blocks << " KiB";
  }
}

// A move the driver refuses leaves the hash's blocks wrong: the check could not run,
// so the right password is neither refused nor a wrong one let in.
TEST(PortableVerifier, AFailedMoveOfTheHashMemoryIsACheckThatCouldNotRun) {
  ResetLending(kSmallMachineBlocks);
  const std::string made = Make("secret");
  for (const std::uint64_t read : {1ull, 1000ull}) {
    ResetLending(kSmallMachineBlocks);
    Lending().fail_at_read = read;
    EXPECT_EQ(store::CheckPassword("secret", made), store::Check::kCouldNotRun) << "failed at read " << read;
    EXPECT_EQ(store::CheckPassword("secreT8", made), store::Check::kCouldNotRun) << "failed at read " << read;
    store::Verifier verifier;
    EXPECT_FALSE(store::MakeVerifier("secret", verifier));
    EXPECT_EQ(Lending().lent, Lending().given_back);
  }
}

}  // namespace
