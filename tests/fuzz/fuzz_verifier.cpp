// Verifier texts and entries from arbitrary bytes: the input is a verifier text, a
// zero byte, and an entry. Decoding must never accept a text it would not write, and
// a verifier made from an entry must accept that entry and nothing near it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "store/base64url.h"
#include "store/verifier.h"

namespace {

// Stops the run with the line of the property that does not hold.
void Fail(int line) {
  std::fprintf(stderr, "%s:%d: property does not hold\n", __FILE__, line);
  std::abort();
}
#define Require(condition) ((condition) ? void() : Fail(__LINE__))

bool Printable(std::string_view text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Strict decoding: a text decodes only if it is the encoding of what it decodes to.
void CheckEncoding(std::string_view text) {
  std::uint8_t bytes[64];
  for (std::size_t n = 0; n <= sizeof bytes && store::Base64UrlLength(n) <= 86; ++n) {
    if (!store::Base64UrlDecode(text, {bytes, n})) continue;
    Require(text.size() == store::Base64UrlLength(n));
    char again[96];
    Require(store::Base64UrlEncode({bytes, n}, {again, text.size()}));
    Require(std::string_view(again, text.size()) == text);
  }
}

void CheckMadeVerifier(std::string_view entry) {
  store::Verifier verifier;
  if (!store::MakeVerifier(entry, verifier)) return;  // nothing to hash: an empty password
  const std::string_view text = verifier.View();
  Require(!text.empty() && text.size() <= store::kMaxVerifierLength && Printable(text));
  Require(text.find('\0') == std::string_view::npos && verifier.text[text.size()] == '\0');
  Require(store::VerifyPassword(entry, text));
  Require(store::VerifyPassword(entry.substr(0, 15), text));  // only the first 15 count

  // The other letter case of a to z is the same password; any other change is not.
  std::string other_case(entry);
  for (char& c : other_case) {
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') c ^= 0x20;
  }
  Require(store::VerifyPassword(other_case, text));
  std::string changed(entry);
  changed[0] ^= 0x01;
  Require(!store::VerifyPassword(changed, text));
  Require(!store::VerifyPassword({}, text));

  // Every single-character change of the text is refused.
  std::string mangled(text);
  for (std::size_t i = 0; i < mangled.size(); ++i) {
    const char kept = mangled[i];
    mangled[i] = static_cast<char>(kept == 'A' ? 'B' : kept == 'B' ? 'A' : kept ^ 0x01);
    Require(!store::VerifyPassword(entry, mangled));
    mangled[i] = kept;
  }
  Require(!store::VerifyPassword(entry, text.substr(1)));
  Require(!store::VerifyPassword(entry, std::string(text) + "A"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = input.find('\0');
  const std::string_view text = input.substr(0, zero);
  const std::string_view entry = zero == std::string_view::npos ? std::string_view() : input.substr(zero + 1);

  // Whatever the text, checking it must only ever say yes or no; a yes needs a text
  // the program could have written.
  if (store::VerifyPassword(entry, text)) Require(Printable(text) && text.size() <= store::kMaxVerifierLength);
  CheckEncoding(text.size() > 1 ? text.substr(1) : text);
  CheckEncoding(text);
  if (!entry.empty()) CheckMadeVerifier(entry);
  return 0;
}
