// The portable Argon2id against libsodium's crypto_pwhash, over ordinary memory that
// also checks how the hash uses it: every index in range, and few moves per block,
// since on a small machine each move copies a block from far memory.
#include "store/argon2id.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/store/hex_text.h"
#include "tests/store/ordinary_memory.h"

namespace {

using store_testing::OrdinaryMemory;

std::vector<std::uint8_t> Pattern(std::size_t length, unsigned seed) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + seed);
  return bytes;
}

using store_testing::Hex;

struct Case {
  std::uint32_t blocks;  // KiB
  std::uint32_t passes;
  std::size_t password_length;
  unsigned salt_seed;
  std::size_t out_length;
};

std::string Describe(const Case& c) {
  return std::to_string(c.blocks) + " KiB, " + std::to_string(c.passes) + " passes, password " +
         std::to_string(c.password_length) + ", salt " + std::to_string(c.salt_seed) + ", out " +
         std::to_string(c.out_length);
}

class Argon2idTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }

  // Runs both hashes on the case and compares; copies the memory out for further checks.
  static void ExpectSameAsLibsodium(const Case& c, OrdinaryMemory* used = nullptr) {
    const std::vector<std::uint8_t> password = Pattern(c.password_length, 1);
    const std::vector<std::uint8_t> salt = Pattern(crypto_pwhash_SALTBYTES, c.salt_seed);
    std::vector<std::uint8_t> expected(c.out_length);
    // libsodium takes no null pointer, not even for an empty password.
    const char* const typed = password.empty() ? "" : reinterpret_cast<const char*>(password.data());
    ASSERT_EQ(crypto_pwhash(expected.data(), expected.size(), typed, password.size(),
                            salt.data(), c.passes, std::size_t{c.blocks} * 1024,
                            crypto_pwhash_ALG_ARGON2ID13),
              0)
        << Describe(c);
    OrdinaryMemory memory(c.blocks);
    std::vector<std::uint8_t> got(c.out_length);
    ASSERT_TRUE(store::Argon2idHash(password, std::span<const std::uint8_t, 16>(salt.data(), 16),
                                    c.passes, memory, got))
        << Describe(c);
    EXPECT_EQ(Hex(got), Hex(expected)) << Describe(c);
    EXPECT_EQ(memory.out_of_range, 0u) << Describe(c);
    EXPECT_EQ(memory.unwritten_reads, 0u) << Describe(c);
    if (used != nullptr) *used = memory;
  }
};

TEST_F(Argon2idTest, MatchesLibsodiumOverTheSmallMachineRange) {
  const Case cases[] = {
      // the smallest memory, each number of passes
      {8, 1, 6, 1, 16},
      {8, 2, 6, 1, 16},
      {8, 3, 6, 1, 16},
      {8, 4, 6, 1, 16},
      // memory that is not a multiple of the four slices
      {9, 1, 15, 2, 16},
      {10, 2, 15, 3, 16},
      {11, 3, 15, 4, 16},
      {1023, 1, 15, 5, 16},
      // around the 128 blocks whose references one address block gives
      {512, 1, 0, 6, 16},
      {516, 2, 1, 7, 32},
      {1024, 1, 15, 8, 64},
      {1024, 2, 15, 9, 16},
      {1024, 4, 100, 10, 65},
      // outputs around the hash's 64-byte steps
      {64, 2, 8, 11, 96},
      {64, 2, 8, 12, 97},
      {64, 1, 8, 13, 1024},
      {256, 3, 300, 14, 128},
      {2048, 1, 15, 15, 16},
      {2048, 3, 15, 16, 24},
  };
  for (const Case& c : cases) ExpectSameAsLibsodium(c);
}

TEST_F(Argon2idTest, MatchesLibsodiumUnderTheLinuxScheme) {
  ExpectSameAsLibsodium({128u * 1024u, 3, 15, 17, 16});
}

// One write per block; one read of the referenced block and, after the first pass, one
// of the block replaced; one read back after each 32 data-independent references; and
// the second and the last block read once each.
TEST_F(Argon2idTest, MovesEachBlockFewTimes) {
  for (const std::uint32_t passes : {1u, 3u}) {
    OrdinaryMemory memory(1024);
    ExpectSameAsLibsodium({1024, passes, 8, 1, 16}, &memory);
    const std::uint64_t address_quarters = 2 * (256 / 32);
    EXPECT_EQ(memory.writes, 1024ull * passes) << passes << " passes";
    EXPECT_EQ(memory.reads, (1024 - 2) + 2 * 1024ull * (passes - 1) + address_quarters + 2)
        << passes << " passes";
  }
}

TEST_F(Argon2idTest, RefusesTooLittleMemoryNoPassesAndTooShortOutput) {
  const std::vector<std::uint8_t> password = Pattern(4, 1);
  const std::vector<std::uint8_t> salt = Pattern(16, 2);
  const std::span<const std::uint8_t, 16> salt16(salt.data(), 16);
  struct Refused {
    std::uint32_t blocks;
    std::uint32_t passes;
    std::size_t out_length;
  };
  for (const Refused& r : {Refused{7, 1, 16}, Refused{0, 1, 16}, Refused{8, 0, 16},
                           Refused{8, 1, 3}, Refused{8, 1, 0}}) {
    OrdinaryMemory memory(r.blocks);
    std::vector<std::uint8_t> out(r.out_length, 0xAA);
    EXPECT_FALSE(store::Argon2idHash(password, salt16, r.passes, memory, out))
        << r.blocks << " blocks, " << r.passes << " passes, out " << r.out_length;
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xAA; }));
    EXPECT_EQ(memory.writes, 0u);
  }
}

}  // namespace
