// The benchmark's measurements. Each prints its figures with their goals beside
// them; none passes or fails.
#pragma once

#include <cstdio>
#include <string>

namespace bench {

// One figure, its unit and the goal it is held against.
inline void PrintFigure(const std::string& name, const std::string& value, const char* goal) {
  std::printf("  %-58s %-22s goal: %s\n", name.c_str(), value.c_str(), goal);
  std::fflush(stdout);
}

inline std::string Fixed(double value, int decimals, const char* unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f %s", decimals, value, unit);
  return text;
}

// CPU time the program takes while it waits at an entry for 10 s (in tmux).
void MeasureIdleCpu();
// How long one VerifyPassword takes.
void MeasureVerifyTime();
// How long the core's own Argon2id takes for the small machine's scheme.
void MeasurePortableHash();
// Start-up time and bytes written to the terminal, under the given TERM.
void MeasureTerminalBytes(const char* term);
// How soon the right password ends the lock after a flood of refused keys.
void MeasureFloodThenPassword();
// The length of one sweep of the halt's siren.
void MeasureSirenSweep();
// The bytes the encrypted root's prompt adds to the initramfs.
void MeasureDiskPrompt();
// TGWGUARD.EXE in DOSBox: one check's time, the stack peak, the host CPU while it waits.
void MeasureDosBox();

}  // namespace bench
