// A console device fed from a long stream of bytes, delivered in pieces of a chosen
// size with pauses at chosen places (a sequence cut in the middle). It keeps counts,
// not records, so ten megabytes pass through it in bounded memory, and it checks each
// frame the console presents.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "platform/device.h"

namespace hostile {

class StreamDevice final : public platform::ConsoleDevice {
 public:
  // Pieces of 1 to `largest_piece` bytes, sizes drawn from `seed`.
  StreamDevice(std::string input, std::size_t largest_piece, unsigned seed)
      : input_(std::move(input)), largest_piece_(largest_piece), random_(seed) {}

  // The escape pause passes before the byte at `offset` is delivered.
  void PauseBefore(std::size_t offset) { pauses_.insert(offset); }

  void Present(const platform::Frame& frame) override {
    ++frames;
    if (check_frame) check_frame(frame);
  }
  void Bell() override { ++bells; }
  void Tone(int, std::int64_t) override {}
  std::size_t ReadInput(std::uint8_t* buffer, std::size_t capacity) override;
  platform::WaitResult Wait(std::int64_t timeout_us) override;
  std::uint32_t TakeTrapPresses() override { return 0; }
  bool Closed() override { return closed_; }
  std::int64_t NowMicros() override { return now_us_; }
  bool FitsScreen() override { return true; }
  const platform::KeyboardProfile& Keyboard() override { return keyboard; }
  void CursorAtStart(int& row, int& column) override { row = column = 1; }

  bool Exhausted() const { return position_ >= input_.size(); }

  platform::KeyboardProfile keyboard;
  std::function<void(const platform::Frame&)> check_frame;
  long long bells = 0;
  long long frames = 0;

 private:
  std::size_t NextPause() const;

  std::string input_;
  std::size_t position_ = 0;
  std::size_t largest_piece_;
  std::mt19937 random_;
  std::set<std::size_t> pauses_;
  std::int64_t now_us_ = 1'000'000;
  bool closed_ = false;
};

}  // namespace hostile
