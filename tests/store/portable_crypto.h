// The platform's hash seam as a machine without a system hash fills it: the store runs
// its own Argon2id over memory lent here, ordinary memory that records how it was lent.
#pragma once

#include <cstdint>
#include <vector>

namespace store_testing {

struct HashLending {
  std::uint32_t lendable_blocks = 128u * 1024u;  // the most this machine lends at once
  int lent = 0;
  int given_back = 0;
  std::uint32_t last_blocks = 0;  // as last asked for
  // The memory lent fails a move at this read, as a refusing driver would (0: never).
  std::uint64_t fail_at_read = 0;
};

// How the lending went since the last Reset; the limit stays as set.
HashLending& Lending();
void ResetLending(std::uint32_t lendable_blocks);

// The hash clock as this machine's would read it: it runs with the hash's work in
// the memory lent, `step_us` a pass over it, so a timed pass seems to take that long.
void SetClockStep(std::int64_t step_us);
// A clock that lies for a while: the k-th pass of work since the last Reset seems
// to take `steps_us[k]`, the last of them for every pass after; a hash is timed at
// the pace of the pass it starts with.
void SetClockSteps(std::vector<std::int64_t> steps_us);

// What the platform's random bytes give from now on, as a source of timings would:
// these bytes, then zeros. Empty: the kernel's random source again.
void FixRandomBytes(std::vector<std::uint8_t> bytes);

}  // namespace store_testing
