/*
 * Turns the bytes of a PNG file into one 0xRRGGBB value per pixel. ReadPng walks the chunks,
 * gathering the size, colour type, palette and compressed data, and inflates only when the walk is
 * over; Unfilter then rebuilds the rows, and the last loop turns their bytes into colours. Chunk
 * checksums are stepped over, not compared. On failure `image` may already hold the new width and
 * height.
 */
#include "tests/dos/png_image.h"

#include <zlib.h>

#include <cstdlib>

#include "tests/support/program_file.h"

namespace dos_tests {

namespace {

std::uint32_t BigEndian(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Picks whichever of left, above and above left lies nearest to a + b - c. The PNG format fixes
// the order for ties (a, then b), so the comparisons must stay `<=`. With a 10, b 20 and c 16 the
// estimate is 14, the distances are 4, 6 and 2, and c wins.
int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes the per-row filters in place; `stride` bytes per row after its filter byte.
bool Unfilter(std::vector<unsigned char>& data, int height, int stride, int pixel_bytes,
              std::vector<unsigned char>& out) {
  out.assign(static_cast<std::size_t>(height) * stride, 0);
  std::size_t at = 0;
  for (int y = 0; y < height; ++y) {
    if (at + 1 + stride > data.size()) return false;
    const int filter = data[at++];
    unsigned char* row = &out[static_cast<std::size_t>(y) * stride];
    const unsigned char* above = y > 0 ? row - stride : nullptr;
    for (int x = 0; x < stride; ++x) {
      // Neighbours come from bytes already rebuilt, not from the filtered data, so rows must go
      // top down and bytes left to right. Outside the image they count as 0.
      const int a = x >= pixel_bytes ? row[x - pixel_bytes] : 0;
      const int b = above != nullptr ? above[x] : 0;
      const int c = above != nullptr && x >= pixel_bytes ? above[x - pixel_bytes] : 0;
      const int raw = data[at++];
      int value = raw;
      switch (filter) {
        case 0: break;
        case 1: value = raw + a; break;
        case 2: value = raw + b; break;
        case 3: value = raw + (a + b) / 2; break;
        case 4: value = raw + Paeth(a, b, c); break;
        default: return false;
      }
      // The sum wraps modulo 256: raw 250 with a left neighbour of 10 makes 260, stored as 4.
      row[x] = static_cast<unsigned char>(value);
    }
  }
  return true;
}

}  // namespace

bool ReadPng(const std::string& path, Image& image, std::string& error) {
  const std::vector<std::uint8_t> file = testing_support::ReadFileBytes(path);
  if (file.size() < 8 || file[1] != 'P' || file[2] != 'N' || file[3] != 'G') {
    error = "not a PNG file: " + path;
    return false;
  }
  int colour_type = -1;
  std::vector<std::uint32_t> palette;
  std::vector<unsigned char> compressed;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = BigEndian(&file[at]);
    const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    const unsigned char* body = &file[at + 8];
    if (at + 12 + length > file.size()) break;
    if (type == "IHDR") {
      image.width = static_cast<int>(BigEndian(body));
      image.height = static_cast<int>(BigEndian(body + 4));
      colour_type = body[9];
      if (body[8] != 8 || body[12] != 0 || (colour_type != 2 && colour_type != 3)) {
        error = "unsupported PNG form in " + path;
        return false;
      }
    } else if (type == "PLTE") {
      for (std::uint32_t i = 0; i + 2 < length; i += 3) {
        palette.push_back((std::uint32_t{body[i]} << 16) | (std::uint32_t{body[i + 1]} << 8) | body[i + 2]);
      }
    } else if (type == "IDAT") {
      // The IDAT chunks are pieces of one zlib stream, so they are joined before inflating.
      compressed.insert(compressed.end(), body, body + length);
    }
    at += 12 + length;
  }
  const int pixel_bytes = colour_type == 2 ? 3 : 1;
  const int stride = image.width * pixel_bytes;
  // Each row carries one filter byte ahead of its pixels: 641 bytes for 640 palette pixels, 1921
  // for RGB.
  std::vector<unsigned char> filtered(static_cast<std::size_t>(image.height) * (stride + 1));
  uLongf size = filtered.size();
  if (image.width <= 0 || uncompress(filtered.data(), &size, compressed.data(), compressed.size()) != Z_OK) {
    error = "cannot inflate " + path;
    return false;
  }
  std::vector<unsigned char> rows;
  if (!Unfilter(filtered, image.height, stride, pixel_bytes, rows)) {
    error = "bad filter in " + path;
    return false;
  }
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    if (colour_type == 2) {
      image.pixels[i] = (std::uint32_t{rows[i * 3]} << 16) | (std::uint32_t{rows[i * 3 + 1]} << 8) | rows[i * 3 + 2];
    } else {
      const unsigned char index = rows[i];
      image.pixels[i] = index < palette.size() ? palette[index] : 0;
    }
  }
  return true;
}

}  // namespace dos_tests
