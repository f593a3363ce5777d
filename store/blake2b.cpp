// BLAKE2b as RFC 7693 defines it: 12 rounds of the mixing function over 128-byte
// blocks, the last block flagged, little-endian throughout.
#include "store/blake2b.h"

#include "platform/crypto.h"

namespace store {

namespace {

constexpr std::uint64_t kIv[8] = {
    0x6A09E667F3BCC908ull, 0xBB67AE8584CAA73Bull, 0x3C6EF372FE94F82Bull, 0xA54FF53A5F1D36F1ull,
    0x510E527FADE682D1ull, 0x9B05688C2B3E6C1Full, 0x1F83D9ABFB41BD6Bull, 0x5BE0CD19137E2179ull,
};

// The message word order of each round; rounds 10 and 11 repeat 0 and 1.
constexpr std::uint8_t kSigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

// Which four working words each of a round's eight mixings takes: columns, then diagonals.
constexpr std::uint8_t kMixWords[8][4] = {
    {0, 4, 8, 12}, {1, 5, 9, 13}, {2, 6, 10, 14}, {3, 7, 11, 15},
    {0, 5, 10, 15}, {1, 6, 11, 12}, {2, 7, 8, 13}, {3, 4, 9, 14},
};

std::uint64_t LoadLittle64(const std::uint8_t* p) {
  std::uint64_t x = 0;
  for (int i = 7; i >= 0; --i) x = (x << 8) | p[i];
  return x;
}

void Mix(std::uint64_t (&v)[16], const std::uint8_t (&w)[4], std::uint64_t x, std::uint64_t y) {
  std::uint64_t& a = v[w[0]];
  std::uint64_t& b = v[w[1]];
  std::uint64_t& c = v[w[2]];
  std::uint64_t& d = v[w[3]];
  a = a + b + x;
  d = RotateRight(d ^ a, 32);
  c = c + d;
  b = RotateRight(b ^ c, 24);
  a = a + b + y;
  d = RotateRight(d ^ a, 16);
  c = c + d;
  b = RotateRight(b ^ c, 63);
}

}  // namespace

Blake2b::~Blake2b() { platform::Wipe(this, sizeof *this); }

bool Blake2b::Start(std::size_t output_length, std::span<const std::uint8_t> key) {
  if (output_length == 0 || output_length > kBlake2bMaxOutput || key.size() > kBlake2bMaxKey) {
    return false;
  }
  for (int i = 0; i < 8; ++i) h_[i] = kIv[i];
  // The parameter block: digest length, key length, fanout 1, depth 1.
  h_[0] ^= 0x01010000u ^ (static_cast<std::uint64_t>(key.size()) << 8) ^ output_length;
  counter_low_ = 0;
  counter_high_ = 0;
  buffered_ = 0;
  output_length_ = output_length;
  if (!key.empty()) {
    // The key is hashed as a first block of its own, padded with zeros.
    for (std::size_t i = 0; i < kBlake2bBlockBytes; ++i) buffer_[i] = i < key.size() ? key[i] : 0;
    buffered_ = kBlake2bBlockBytes;
  }
  return true;
}

void Blake2b::Update(std::span<const std::uint8_t> data) {
  for (const std::uint8_t byte : data) {
    // A full block waits until more data comes, since the last one is compressed flagged.
    if (buffered_ == kBlake2bBlockBytes) {
      Compress(false);
      buffered_ = 0;
    }
    buffer_[buffered_++] = byte;
  }
}

void Blake2b::Finish(std::span<std::uint8_t> out) {
  for (std::size_t i = buffered_; i < kBlake2bBlockBytes; ++i) buffer_[i] = 0;
  Compress(true);
  const std::size_t length = out.size() < output_length_ ? out.size() : output_length_;
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = static_cast<std::uint8_t>(h_[i / 8] >> (8 * (i % 8)));
  }
  platform::Wipe(this, sizeof *this);
}

void Blake2b::Compress(bool last) {
  // The byte counter includes this block's bytes (all of a full one, the rest of the last).
  counter_low_ += buffered_;
  if (counter_low_ < buffered_) ++counter_high_;

  std::uint64_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = LoadLittle64(buffer_ + 8 * i);
  std::uint64_t v[16];
  for (int i = 0; i < 8; ++i) {
    v[i] = h_[i];
    v[i + 8] = kIv[i];
  }
  v[12] ^= counter_low_;
  v[13] ^= counter_high_;
  if (last) v[14] = ~v[14];
  for (int round = 0; round < 12; ++round) {
    const std::uint8_t(&s)[16] = kSigma[round % 10];
    for (int j = 0; j < 8; ++j) Mix(v, kMixWords[j], m[s[2 * j]], m[s[2 * j + 1]]);
  }
  for (int i = 0; i < 8; ++i) h_[i] ^= v[i] ^ v[i + 8];
  platform::Wipe(m, sizeof m);
  platform::Wipe(v, sizeof v);
}

bool Blake2bHash(std::span<const std::uint8_t> data, std::span<std::uint8_t> out) {
  Blake2b hash;
  if (!hash.Start(out.size())) return false;
  hash.Update(data);
  hash.Finish(out);
  return true;
}

}  // namespace store
