// Times one check of a password by the DOS program's own scheme, on the timer's
// clock, and prints it; run in DOSBox by the benchmark.
#include <cstdio>

#include "platform/dos/clock.h"
#include "platform/dos/video.h"
#include "store/verifier.h"

int main(int, char**) {
  store::Verifier verifier;
  char line[96];
  const std::int64_t made_at = platform::dos::MicrosSinceStart();
  if (!store::MakeVerifier("Secret7", verifier)) {
    platform::dos::WriteThroughDos("make failed\r\n");
    return 1;
  }
  const std::int64_t checked_at = platform::dos::MicrosSinceStart();
  const char letter[2] = {verifier.text[0], 0};
  std::snprintf(line, sizeof line, "make_us %d scheme %s\r\n", static_cast<int>(checked_at - made_at), letter);
  platform::dos::WriteThroughDos(line);
  for (int i = 0; i < 3; ++i) {
    const std::int64_t start = platform::dos::MicrosSinceStart();
    const bool right = store::VerifyPassword("sECRET7", verifier.View());
    const std::int64_t end = platform::dos::MicrosSinceStart();
    std::snprintf(line, sizeof line, "check_us %d right %d\r\n", static_cast<int>(end - start), right ? 1 : 0);
    platform::dos::WriteThroughDos(line);
  }
  return 0;
}
