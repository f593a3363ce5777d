// The screenshots DOSBox writes: PNG files, read into RGB pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dos_tests {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row

  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Reads an 8-bit PNG, palette or RGB, not interlaced. False, with `error` set,
// for anything else.
bool ReadPng(const std::string& path, Image& image, std::string& error);

}  // namespace dos_tests
