// Steps the DOSBox tests of the flows share: waiting for a screen, setting the
// first password, waiting for the lock.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "tests/dos/dosbox_session.h"

namespace dos_tests {

inline constexpr int kFieldRow = 16;
inline constexpr int kFieldColumn = 33;

bool FieldEmpty(const TextScreen& screen);
int BlocksInField(const TextScreen& screen);

// Waits for the screen to hold the segments.
::testing::AssertionResult WaitForScreen(DosBoxSession& dosbox, std::span<const expected::Segment> segments,
                                         bool whole_screen, int blank_attribute = 0x07);

// Sets the password through the first setup: `password`, then `again` to verify.
void FirstSetup(DosBoxSession& dosbox, const std::string& password, const std::string& again);

// The passes a DOS record's letter names (its memory is 256 KiB), 0 for no such letter.
int FittedPasses(char letter);

// Waits for the lock picture with an empty field.
void WaitForLock(DosBoxSession& dosbox);

}  // namespace dos_tests
