// TGWGUARD.EXE in a second emulator: DOSBox-X as the npm package `emulators`
// builds it, run from Node without a network by second_emulator/run_dosbox_x.js.
// It can be given a processor, memory and memory managers that Debian's DOSBox
// cannot. A run is a batch of commands, each one's exit status written by the
// IF ERRORLEVEL lines a start-up batch file uses, and steps that type keys and
// wait for what is expected, each with a deadline.
#pragma once

#include <string>
#include <vector>

#include "tests/support/program_file.h"

namespace dos_tests {

struct DosBoxXMachine {
  std::string cputype = "386";
  std::string cycles = "fixed 30000";
  bool xms = true;  // HIMEM.SYS's extended and upper memory
  bool ems = true;
};

class DosBoxXRun {
 public:
  explicit DosBoxXRun(std::vector<std::string> commands, DosBoxXMachine machine = {});

  // Steps, in order. Waits for command `index` to have started (and the keys
  // typed then to reach it), or to have ended.
  DosBoxXRun& WaitStarted(int index);
  DosBoxXRun& WaitEnded(int index);
  // Waits for DOS's output to hold the text.
  DosBoxXRun& WaitOutput(const std::string& text);
  // Letters and digits; '\r' is Enter.
  DosBoxXRun& Type(const std::string& text);
  // Keys held together, by the driver's names ("CTRL", "C", "PAGE_UP", ...).
  DosBoxXRun& Chord(std::vector<std::string> keys);

  // Runs it to the end of the steps; false (with Error) when Node or the package
  // is missing or the driver failed. A wait that missed its deadline still
  // returns true: StepsDone says how far it came. A run the emulator itself
  // breaks off with an internal fault (a WebAssembly RuntimeError, which the
  // program under test cannot cause) is made again, up to three times.
  bool Run();
  const std::string& Error() const { return error_; }
  int StepsDone() const { return steps_done_; }
  int StepCount() const { return static_cast<int>(steps_.size()); }

  // The exit status of command `index`, -1 if it never ended.
  int Status(int index) const;
  // A file of drive C: after the run (TGWGUARD.EXE, say), empty if none.
  std::string File(const std::string& name) const;
  std::string Output() const { return File("output.txt"); }

 private:
  bool RunOnce();
  std::string PlanJson() const;

  testing_support::TemporaryDirectory directory_{"tgwguard-dosbox-x-"};
  std::vector<std::string> commands_;
  DosBoxXMachine machine_;
  std::vector<std::string> steps_;  // as JSON objects
  std::vector<std::string> reads_;
  int steps_done_ = 0;
  std::string error_;
};

}  // namespace dos_tests
