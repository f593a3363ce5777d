// Verifiers on a platform without a system hash, as on the small machine: the store
// makes them under 'D' with its own Argon2id and checks records of both schemes, and
// the digests are libsodium's.
#include <gtest/gtest.h>

#include <string>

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

TEST(PortableVerifier, MakesSchemeDRecordsThatLibsodiumAgreesWith) {
  ResetLending(kSmallMachineBlocks);
  const std::string made = Make("Secret7");
  ASSERT_EQ(made.size(), 29u);
  EXPECT_EQ(made[0], 'D');
  EXPECT_EQ(Lending().last_blocks, store_testing::kSmallMachineScheme.memory_kib);

  std::uint8_t packed[21];
  ASSERT_TRUE(store::Base64UrlDecode(std::string_view(made).substr(1), packed));
  std::uint8_t salt[9];
  std::copy(packed, packed + 9, salt);
  EXPECT_EQ(store_testing::SodiumRecord(store_testing::kSmallMachineScheme, "SECRET7", salt), made);

  EXPECT_TRUE(store::VerifyPassword("sEcReT7", made));
  EXPECT_FALSE(store::VerifyPassword("Secret8", made));
  EXPECT_NE(Make("Secret7"), made);  // a fresh salt each time
  EXPECT_EQ(Lending().lent, Lending().given_back);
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
  EXPECT_EQ(Lending().last_blocks, store_testing::kSystemScheme.memory_kib);
  EXPECT_EQ(Lending().lent, 0);
}

TEST(PortableVerifier, WithoutMemoryForTheHashNoVerifierIsMadeAndNoneMatches) {
  ResetLending(kSmallMachineBlocks);
  const std::string made = Make("secret");
  ResetLending(store_testing::kSmallMachineScheme.memory_kib - 1);
  store::Verifier verifier;
  EXPECT_FALSE(store::MakeVerifier("secret", verifier));
  EXPECT_EQ(verifier.length, 0u);
  EXPECT_FALSE(store::VerifyPassword("secret", made));
  EXPECT_EQ(Lending().lent, 0);
}

}  // namespace
