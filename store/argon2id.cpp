// Argon2id as RFC 9106 defines it, for one lane. Two blocks are held at a time: the
// block just made (the next one's predecessor) and the one being made; every other
// block is read from the lent memory when it is referenced. The first half of the first
// pass picks references independently of the data, the rest from the previous block.
#include "store/argon2id.h"

#include "platform/crypto.h"
#include "store/blake2b.h"

namespace store {

namespace {

using platform::HashBlock;

constexpr std::uint32_t kBlockWords = 128;
constexpr std::uint32_t kBlockBytes = 8 * kBlockWords;
constexpr std::uint32_t kSlices = 4;
constexpr std::uint32_t kMinBlocks = 2 * kSlices;
constexpr std::uint32_t kMinOutput = 4;
constexpr std::uint32_t kVersion = 0x13;
constexpr std::uint32_t kTypeId = 2;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kPreHashBytes = 64;

void StoreLittle32(std::uint8_t (&out)[4], std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void UpdateLittle32(Blake2b& hash, std::uint32_t value) {
  std::uint8_t bytes[4];
  StoreLittle32(bytes, value);
  hash.Update(bytes);
}

// H' of the RFC: output of any length from 64-byte hashes chained, 32 bytes of each kept.
// `feed` hashes the input; `put(i, byte)` takes the output byte by byte.
template <typename Feed, typename Put>
void LongHash(std::uint32_t length, Feed feed, Put put) {
  std::uint8_t v[kBlake2bMaxOutput];
  Blake2b hash;
  std::uint32_t remaining = length;
  hash.Start(remaining <= kBlake2bMaxOutput ? remaining : kBlake2bMaxOutput);
  UpdateLittle32(hash, length);
  feed(hash);
  std::uint32_t done = 0;
  while (remaining > kBlake2bMaxOutput) {
    hash.Finish(v);
    for (std::uint32_t i = 0; i < 32; ++i) put(done + i, v[i]);
    done += 32;
    remaining -= 32;
    hash.Start(remaining <= kBlake2bMaxOutput ? remaining : kBlake2bMaxOutput);
    hash.Update(v);
  }
  hash.Finish({v, remaining});
  for (std::uint32_t i = 0; i < remaining; ++i) put(done + i, v[i]);
  platform::Wipe(v, sizeof v);
}

void UpdateBlock(Blake2b& hash, const HashBlock& block) {
  for (const std::uint64_t word : block.words) {
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(word >> (8 * i));
    hash.Update(bytes);
  }
}

// BLAKE2b's addition with the product of the low halves added twice.
[[gnu::always_inline]] inline std::uint64_t AddMultiplied(std::uint64_t x, std::uint64_t y) {
  const std::uint64_t product =
      static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) * static_cast<std::uint32_t>(y);
  return x + y + 2 * product;
}

// Works on copies: through the references the compiler would have to assume that
// they alias and reload after every store.
[[gnu::always_inline]] inline void Mix(std::uint64_t& ra, std::uint64_t& rb, std::uint64_t& rc,
                                       std::uint64_t& rd) {
  std::uint64_t a = ra, b = rb, c = rc, d = rd;
  a = AddMultiplied(a, b);
  d = RotateRight(d ^ a, 32);
  c = AddMultiplied(c, d);
  b = RotateRight(b ^ c, 24);
  a = AddMultiplied(a, b);
  d = RotateRight(d ^ a, 16);
  c = AddMultiplied(c, d);
  b = RotateRight(b ^ c, 63);
  ra = a;
  rb = b;
  rc = c;
  rd = d;
}

// The words each of a round's eight mixes takes, counted from the round's first:
// a row of the block is 16 words in a line, a column 8 pairs of words 16 apart.
using MixWords = std::uint8_t[8][4];
constexpr std::uint8_t Place(int word, int pair_step) { return static_cast<std::uint8_t>(word / 2 * pair_step + word % 2); }
constexpr std::uint8_t kMixOrder[8][4] = {
    {0, 4, 8, 12}, {1, 5, 9, 13}, {2, 6, 10, 14}, {3, 7, 11, 15},
    {0, 5, 10, 15}, {1, 6, 11, 12}, {2, 7, 8, 13}, {3, 4, 9, 14},
};
struct MixTable {
  MixWords words;
};
constexpr MixTable Placed(int pair_step) {
  MixTable table{};
  for (int mix = 0; mix < 8; ++mix) {
    for (int k = 0; k < 4; ++k) table.words[mix][k] = Place(kMixOrder[mix][k], pair_step);
  }
  return table;
}
constexpr MixTable kRowMixes = Placed(2);
constexpr MixTable kColumnMixes = Placed(16);

// One round: a loop over one copy of the mix, since the 16-bit build has a single
// 64 KiB segment for all its code.
void Round(std::uint64_t* first, const MixTable& mixes) {
  for (const auto& mix : mixes.words) Mix(first[mix[0]], first[mix[1]], first[mix[2]], first[mix[3]]);
}

// The permutation P over the block seen as 8x8 pairs of words: rows, then columns.
void Permute(HashBlock& block) {
  for (std::uint32_t i = 0; i < 8; ++i) Round(block.words + 16 * i, kRowMixes);
  for (std::uint32_t i = 0; i < 8; ++i) Round(block.words + 2 * i, kColumnMixes);
}

void XorInto(HashBlock& target, const HashBlock& source) {
  for (std::uint32_t i = 0; i < kBlockWords; ++i) target.words[i] ^= source.words[i];
}

void Copy(HashBlock& target, const HashBlock& source) {
  for (std::uint32_t i = 0; i < kBlockWords; ++i) target.words[i] = source.words[i];
}

struct Shape {
  std::uint32_t segment;  // blocks per slice
  std::uint32_t lane;     // the blocks used: a multiple of the four slices
  std::uint32_t passes;
};

// Where the hash stands: the block at `index` of `slice` in `pass`.
struct Position {
  std::uint32_t pass;
  std::uint32_t slice;
  std::uint32_t index;
};

// Data-independent references come 128 to an address block: the low halves of the words
// of G(0, G(0, input)), where the input holds the position and the block's number. Only
// a quarter of it is kept at a time, so that no third block need be held.
constexpr std::uint32_t kAddressesPerBlock = kBlockWords;
constexpr std::uint32_t kAddressesKept = kAddressesPerBlock / 4;

void MakeAddresses(const Shape& shape, const Position& at, HashBlock& work, HashBlock& copy,
                   std::uint32_t (&addresses)[kAddressesKept]) {
  const std::uint64_t input[7] = {at.pass, 0,       at.slice, shape.lane,
                                  shape.passes, kTypeId, at.index / kAddressesPerBlock + 1};
  for (std::uint32_t i = 0; i < kBlockWords; ++i) work.words[i] = i < 7 ? input[i] : 0;
  Permute(work);
  for (std::uint32_t i = 0; i < 7; ++i) work.words[i] ^= input[i];
  Copy(copy, work);
  Permute(work);
  XorInto(work, copy);
  const std::uint32_t first = at.index % kAddressesPerBlock / kAddressesKept * kAddressesKept;
  for (std::uint32_t i = 0; i < kAddressesKept; ++i) {
    addresses[i] = static_cast<std::uint32_t>(work.words[first + i]);
  }
}

// The block that the block at `at` references, from the pseudo-random word j1.
std::uint32_t ReferenceIndex(const Shape& shape, const Position& at, std::uint32_t j1) {
  // Every block already made in this lane except the one just before, and, after the
  // first pass, not those of the current slice made in the previous pass.
  const std::uint32_t area = (at.pass == 0 ? at.slice * shape.segment
                                           : shape.lane - shape.segment) +
                             at.index - 1;
  const std::uint64_t square = (static_cast<std::uint64_t>(j1) * j1) >> 32;
  const std::uint32_t back = static_cast<std::uint32_t>((area * square) >> 32);
  const std::uint32_t relative = area - 1 - back;
  const std::uint32_t start =
      (at.pass == 0 || at.slice == kSlices - 1) ? 0 : (at.slice + 1) * shape.segment;
  // Both are below the lane's length, so one subtraction wraps the sum; in 64 bits,
  // since a lane may be longer than half of 32 bits' range.
  const std::uint64_t absolute = std::uint64_t{start} + relative;
  return static_cast<std::uint32_t>(absolute >= shape.lane ? absolute - shape.lane : absolute);
}

// The first two blocks, from the hash of the parameters and inputs.
[[gnu::noinline]] void WriteFirstBlocks(std::span<const std::uint8_t> password,
                                        std::span<const std::uint8_t> salt,
                                        std::uint32_t passes, std::uint32_t out_length,
                                        platform::HashMemory& memory) {
  std::uint8_t pre_hash[kPreHashBytes];
  {
    Blake2b hash;
    hash.Start(kPreHashBytes);
    for (const std::uint32_t value :
         {kLanes, out_length, memory.Blocks(), passes, kVersion, kTypeId}) {
      UpdateLittle32(hash, value);
    }
    UpdateLittle32(hash, static_cast<std::uint32_t>(password.size()));
    hash.Update(password);
    UpdateLittle32(hash, static_cast<std::uint32_t>(salt.size()));
    hash.Update(salt);
    UpdateLittle32(hash, 0);  // no secret
    UpdateLittle32(hash, 0);  // no associated data
    hash.Finish(pre_hash);
  }
  HashBlock block;
  for (std::uint32_t index = 0; index < 2; ++index) {
    for (std::uint64_t& word : block.words) word = 0;
    LongHash(
        kBlockBytes,
        [&](Blake2b& hash) {
          hash.Update(pre_hash);
          UpdateLittle32(hash, index);
          UpdateLittle32(hash, 0);  // the lane
        },
        [&](std::uint32_t i, std::uint8_t byte) {
          block.words[i / 8] |= static_cast<std::uint64_t>(byte) << (8 * (i % 8));
        });
    memory.Write(index, block);
  }
  platform::Wipe(pre_hash, sizeof pre_hash);
  platform::Wipe(&block, sizeof block);
}

// Every pass over the blocks after the first two.
[[gnu::noinline]] void FillBlocks(const Shape& shape, platform::HashMemory& memory) {
  HashBlock held[2];
  HashBlock* previous = &held[0];
  HashBlock* work = &held[1];
  std::uint32_t addresses[kAddressesKept];
  memory.Read(1, *previous);
  for (Position at = {0, 0, 0}; at.pass < shape.passes; ++at.pass) {
    for (at.slice = 0; at.slice < kSlices; ++at.slice) {
      const bool independent = at.pass == 0 && at.slice < kSlices / 2;
      const std::uint32_t first = (at.pass == 0 && at.slice == 0) ? 2 : 0;
      for (at.index = first; at.index < shape.segment; ++at.index) {
        const std::uint32_t current = at.slice * shape.segment + at.index;
        std::uint32_t j1;
        if (independent) {
          if (at.index == first || at.index % kAddressesKept == 0) {
            // Both held blocks serve as scratch; the previous one is read back.
            MakeAddresses(shape, at, *work, *previous, addresses);
            memory.Read(current - 1, *previous);
          }
          j1 = addresses[at.index % kAddressesKept];
        } else {
          j1 = static_cast<std::uint32_t>(previous->words[0]);
        }
        // new = P(previous ^ reference) ^ previous ^ reference, and after the first
        // pass also ^ the block it replaces.
        memory.Read(ReferenceIndex(shape, at, j1), *work);
        XorInto(*work, *previous);
        Copy(*previous, *work);
        Permute(*work);
        XorInto(*work, *previous);
        if (at.pass > 0) {
          memory.Read(current, *previous);
          XorInto(*work, *previous);
        }
        memory.Write(current, *work);
        HashBlock* const made = work;
        work = previous;
        previous = made;
      }
    }
  }
  platform::Wipe(held, sizeof held);
  platform::Wipe(addresses, sizeof addresses);
}

// With one lane the tag is the long hash of the last block.
[[gnu::noinline]] void WriteTag(const Shape& shape, platform::HashMemory& memory,
                                std::span<std::uint8_t> out) {
  HashBlock last;
  memory.Read(shape.lane - 1, last);
  LongHash(
      static_cast<std::uint32_t>(out.size()), [&](Blake2b& hash) { UpdateBlock(hash, last); },
      [&](std::uint32_t i, std::uint8_t byte) { out[i] = byte; });
  platform::Wipe(&last, sizeof last);
}

}  // namespace

bool Argon2idHash(std::span<const std::uint8_t> password,
                  std::span<const std::uint8_t, kArgon2idSaltBytes> salt, std::uint32_t passes,
                  platform::HashMemory& memory, std::span<std::uint8_t> out) {
  const std::uint32_t blocks = memory.Blocks();
  if (blocks < kMinBlocks || passes == 0 || out.size() < kMinOutput ||
      static_cast<std::uint64_t>(out.size()) > 0xFFFFFFFFu ||
      static_cast<std::uint64_t>(password.size()) > 0xFFFFFFFFu) {
    return false;
  }
  const Shape shape = {blocks / kSlices, blocks / kSlices * kSlices, passes};
  WriteFirstBlocks(password, salt, passes, static_cast<std::uint32_t>(out.size()), memory);
  FillBlocks(shape, memory);
  WriteTag(shape, memory, out);
  return !memory.Failed();
}

}  // namespace store
