// Measures the built program: speed, idle cost and bytes on the wire. Prints
// figures beside their goals; judging them is left to the reader.
#include <cstdio>

#include "bench/measurements.h"

int main() {
  std::printf("tgwguard benchmark: figures beside their goals (nothing here passes or fails)\n");
  bench::MeasureVerifyTime();
  bench::MeasurePortableHash();
  // The virtual consoles' terminal, the serial unit's, one without colours and a
  // terminal emulator's.
  bench::MeasureTerminalBytes("linux");
  bench::MeasureTerminalBytes("xterm");
  bench::MeasureTerminalBytes("vt220");
  bench::MeasureTerminalBytes("xterm-256color");
  bench::MeasureIdleCpu();
  bench::MeasureFloodThenPassword();
  bench::MeasureSirenSweep();
  bench::MeasureDiskPrompt();
#if defined(TGW_DOS_BUILD)
  bench::MeasureDosBox();
#endif
  return 0;
}
