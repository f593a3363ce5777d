// What a salt is drawn from on a PC without a random source: the timer's count
// at every key press, the BIOS tick count and the clock. A salt must be unique,
// not secret.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::dos {

// Notes the timer's count now (called at every key read).
void NoteSaltEvent();
// Fills `out` with the raw material: the date and time, the tick count and
// what was noted. It is not random by itself; the store hashes it.
void DrawSalt(std::uint8_t* out, std::size_t length);

}  // namespace platform::dos
