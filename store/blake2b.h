// BLAKE2b, portable: no heap, no 64-bit division, no floating point, so that the
// password hash runs the same on every platform the core is built for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace store {

inline constexpr std::size_t kBlake2bMaxOutput = 64;
inline constexpr std::size_t kBlake2bMaxKey = 64;
inline constexpr std::size_t kBlake2bBlockBytes = 128;

// The word rotation of BLAKE2b's mixing, which Argon2's mixing shares.
constexpr std::uint64_t RotateRight(std::uint64_t x, unsigned n) { return (x >> n) | (x << (64 - n)); }

// An incremental hash: Start, any number of Update, then Finish.
class Blake2b {
 public:
  Blake2b() = default;
  Blake2b(const Blake2b&) = delete;
  Blake2b& operator=(const Blake2b&) = delete;
  ~Blake2b();

  // Output of 1 to 64 bytes, key of 0 to 64 bytes; false for other lengths.
  bool Start(std::size_t output_length, std::span<const std::uint8_t> key = {});
  void Update(std::span<const std::uint8_t> data);
  // Writes min(out.size(), the output length) bytes; the state is wiped.
  void Finish(std::span<std::uint8_t> out);

 private:
  void Compress(bool last);

  std::uint64_t h_[8] = {};
  std::uint64_t counter_low_ = 0;
  std::uint64_t counter_high_ = 0;
  std::uint8_t buffer_[kBlake2bBlockBytes] = {};
  std::size_t buffered_ = 0;
  std::size_t output_length_ = 0;
};

// One-shot: out.size() bytes (1 to 64) of the unkeyed hash of data; false otherwise.
bool Blake2bHash(std::span<const std::uint8_t> data, std::span<std::uint8_t> out);

}  // namespace store
