// The portable BLAKE2b against libsodium's, for every output length from 1 to 64 bytes
// (libsodium recommends 16 at least but computes the shorter ones too).
#include "store/blake2b.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/store/hex_text.h"

namespace {

// The values repeat only after 256 bytes, since 7 is odd, so neighbouring 128-byte blocks differ
// in every byte (128 * 7 is 128 modulo 256). A block skipped, repeated or swapped therefore
// changes the input being hashed.
std::vector<std::uint8_t> Pattern(std::size_t length, unsigned seed) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return bytes;
}

using store_testing::Hex;

// An empty `key` means the unkeyed hash, passed as a null pointer with length zero. The check is
// an EXPECT because gtest's ASSERT macros return without a value and do not compile in a function
// that returns one.
std::vector<std::uint8_t> Sodium(const std::vector<std::uint8_t>& data, std::size_t out_length,
                                 const std::vector<std::uint8_t>& key = {}) {
  std::vector<std::uint8_t> out(out_length);
  EXPECT_EQ(crypto_generichash(out.data(), out.size(), data.data(), data.size(),
                               key.empty() ? nullptr : key.data(), key.size()),
            0);
  return out;
}

// The digest length is passed on only as the size of `out`. It is part of BLAKE2b's parameters, so
// a shorter digest is a different hash and not the start of a longer one.
std::vector<std::uint8_t> OneShot(const std::vector<std::uint8_t>& data, std::size_t out_length) {
  std::vector<std::uint8_t> out(out_length);
  EXPECT_TRUE(store::Blake2bHash(data, out));
  return out;
}

class Blake2bTest : public ::testing::Test {
 protected:
  // sodium_init gives 0 the first time and 1 if the library was already set up, so only a negative
  // result is a failure.
  static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
};

TEST_F(Blake2bTest, MatchesLibsodiumForEveryInputLengthUpTo300AndEveryOutputLength) {
  // Inputs up to 300 bytes pass the 128-byte block boundary twice, at 128 and 256, with lengths
  // just below, on and just above each.
  for (std::size_t length = 0; length <= 300; ++length) {
    const std::vector<std::uint8_t> data = Pattern(length, 3);
    for (std::size_t out = 1; out <= crypto_generichash_BYTES_MAX; ++out) {
      ASSERT_EQ(Hex(OneShot(data, out)), Hex(Sodium(data, out)))
          << "input " << length << " bytes, output " << out;
    }
  }
}

TEST_F(Blake2bTest, MatchesLibsodiumWithKeysOfEveryLength) {
  // BLAKE2b pads the key to a whole 128-byte block that goes before the data. With no data, that
  // key block is also the last one and has to be finished as such.
  for (const std::size_t length : {0u, 1u, 127u, 128u, 129u, 256u}) {
    const std::vector<std::uint8_t> data = Pattern(length, 11);
    for (std::size_t key_length = 1; key_length <= store::kBlake2bMaxKey; ++key_length) {
      const std::vector<std::uint8_t> key = Pattern(key_length, 90);
      std::vector<std::uint8_t> out(64);
      store::Blake2b hash;
      ASSERT_TRUE(hash.Start(out.size(), key));
      hash.Update(data);
      hash.Finish(out);
      ASSERT_EQ(Hex(out), Hex(Sodium(data, out.size(), key)))
          << "input " << length << " bytes, key " << key_length;
    }
  }
}

// The example of RFC 7693, appendix A, as a check that does not lean on libsodium.
TEST_F(Blake2bTest, GivesTheRfcExampleDigestOfAbc) {
  EXPECT_EQ(Hex(OneShot({'a', 'b', 'c'}, 64)),
            "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
            "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
}

TEST_F(Blake2bTest, GivesTheSameDigestHoweverTheInputIsSplit) {
  const std::vector<std::uint8_t> data = Pattern(700, 5);
  // The expected digest is libsodium's over the whole input, so a fault shared by every way of
  // splitting would still show.
  const std::string whole = Hex(Sodium(data, 64));
  for (const std::size_t piece : {1u, 7u, 64u, 127u, 128u, 129u, 300u}) {
    store::Blake2b hash;
    ASSERT_TRUE(hash.Start(64));
    for (std::size_t at = 0; at < data.size(); at += piece) {
      // The last piece is cut to what remains: pieces of 300 give 300, 300 and 100. Pieces of 128
      // end exactly on a block each time, while those of 127 and 129 shift the boundary a little
      // further with every call.
      hash.Update(std::span(data).subspan(at, std::min(piece, data.size() - at)));
    }
    std::vector<std::uint8_t> out(64);
    hash.Finish(out);
    EXPECT_EQ(Hex(out), whole) << "pieces of " << piece;
  }
}

TEST_F(Blake2bTest, RefusesOutputAndKeyLengthsOutsideOneTo64) {
  store::Blake2b hash;
  EXPECT_FALSE(hash.Start(0));
  EXPECT_FALSE(hash.Start(65));
  // Only a key that is too long is refused; starting without any is allowed, as the splitting test
  // does.
  EXPECT_FALSE(hash.Start(32, Pattern(65, 1)));
  std::vector<std::uint8_t> none;
  EXPECT_FALSE(store::Blake2bHash(Pattern(3, 1), none));
}

}  // namespace
