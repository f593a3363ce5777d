// Strict unpadded base64url: known encodings, and every kind of text that must be
// refused because another text encodes the same bytes or none at all.
#include "store/base64url.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {

// The length comes from the view, so a zero byte inside an encoding's `bytes` is kept and does not
// end the input.
std::vector<std::uint8_t> BytesOf(std::string_view text) { return {text.begin(), text.end()}; }

struct Encoding {
  std::string bytes;
  std::string text;
};

// Bits are taken six at a time from the top: "f" is 01100110, which splits into 011001 = 25, 'Z',
// and 10 filled up with four zeros = 32, 'g'. The strings with an explicit length need it, since a
// plain literal of zero bytes would become an empty string.
const Encoding kEncodings[] = {
    {"", ""},
    {"f", "Zg"},
    {"fo", "Zm8"},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg"},
    {std::string("\xfb\xff\xbf", 3), "-_-_"},  // the two characters that differ from plain base64
    {std::string("\x00\x00\x00", 3), "AAAA"},
};

TEST(Base64Url, EncodesAndDecodesKnownTexts) {
  for (const Encoding& e : kEncodings) {
    SCOPED_TRACE(e.text);
    const std::vector<std::uint8_t> bytes = BytesOf(e.bytes);
    // '?' is outside the alphabet, so a character the encoder left unwritten shows up in the
    // comparison.
    std::string text(store::Base64UrlLength(bytes.size()), '?');
    ASSERT_TRUE(store::Base64UrlEncode(bytes, std::span<char>(text.data(), text.size())));
    EXPECT_EQ(text, e.text);
    std::vector<std::uint8_t> decoded(bytes.size());
    ASSERT_TRUE(store::Base64UrlDecode(e.text, decoded));
    EXPECT_EQ(decoded, bytes);
  }
}

TEST(Base64Url, RoundTripsEveryByteValue) {
  std::vector<std::uint8_t> bytes(256);
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(255 - i);
  // Going through every length covers all three endings, with none, one or two bytes left after
  // the last whole group of three.
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    const std::span<const std::uint8_t> part(bytes.data(), length);
    std::string text(store::Base64UrlLength(length), '?');
    ASSERT_TRUE(store::Base64UrlEncode(part, std::span<char>(text.data(), text.size())));
    std::vector<std::uint8_t> decoded(length);
    ASSERT_TRUE(store::Base64UrlDecode(text, decoded)) << text;
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), part.begin()));
  }
}

struct Refused {
  const char* why;
  std::string text;
  // Size of the output handed to the decoder, which thereby says how many bytes the text has to
  // give.
  std::size_t bytes;
};

TEST(Base64Url, RefusesAnythingButTheOneEncoding) {
  // The last three texts have the right length and fail only on leftover bits. 'h' is 33 = 100001,
  // so "Zh" would give the same byte as "Zg". For two bytes the last character has two spare bits:
  // '9' is 61 = 111101 and '-' is 62 = 111110, where "Zm8" ends in 00.
  const Refused cases[] = {
      {"one character short", "Zm9", 3},
      {"one character too many", "Zm9vY", 3},
      {"padding", "Zg==", 1},
      {"plain base64 plus", "+_-_", 3},
      {"plain base64 slash", "-/-_", 3},
      {"blank", "Zm9 ", 3},
      {"zero byte", std::string("Zm9\0", 4), 3},
      {"byte above 7Fh", "Zm9\xC3", 3},
      {"unused bits set, one byte", "Zh", 1},
      {"unused bits set, two bytes, lowest bit", "Zm9", 2},
      {"unused bits set, two bytes, highest bit", "Zm-", 2},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::uint8_t> out(c.bytes);
    EXPECT_FALSE(store::Base64UrlDecode(c.text, out));
  }
}

TEST(Base64Url, EncodeWantsTheExactRoom) {
  const std::vector<std::uint8_t> bytes = BytesOf("foo");
  // Three bytes need four characters, so the calls offer one too few and one too many. The array
  // holds five so that the larger span stays within it.
  char room[5];
  EXPECT_FALSE(store::Base64UrlEncode(bytes, std::span<char>(room, 3)));
  EXPECT_FALSE(store::Base64UrlEncode(bytes, std::span<char>(room, 5)));
}

}  // namespace
