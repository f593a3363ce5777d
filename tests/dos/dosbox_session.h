// A DOSBox of its own for one test: its own X display (Xvfb), a scratch drive C:
// holding copies of the DOS programs, a batch file that runs one command and
// writes its exit status, keys through xdotool, screenshots and sound captures
// through DOSBox's own keys. Every wait is for what is expected, with a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/dos/png_image.h"
#include "tests/dos/screen_reader.h"
#include "tests/support/program_file.h"

namespace dos_tests {

using namespace std::chrono_literals;

// The memory managers DOSBox offers beside conventional memory: HIMEM.SYS's
// extended memory (with upper memory), and expanded memory, which a PC without
// HIMEM.SYS has only from a memory board of its own.
struct MemoryDrivers {
  bool xms = true;
  bool ems = true;
};
inline constexpr MemoryDrivers kConventionalOnly = {false, false};
inline constexpr MemoryDrivers kExpandedOnly = {false, true};

class DosBoxSession {
 public:
  // `commands` are the lines the batch file runs on drive C: one after the other,
  // e.g. "TGWGUARD.EXE /VER"; each one's exit status goes to a file of its own.
  explicit DosBoxSession(std::vector<std::string> commands, std::string cycles = "fixed 50000",
                         MemoryDrivers drivers = {});
  ~DosBoxSession();
  DosBoxSession(const DosBoxSession&) = delete;
  DosBoxSession& operator=(const DosBoxSession&) = delete;

  // Drive C: as a directory of this machine; TGWGUARD.EXE is copied there.
  std::string DriveFile(const std::string& name) const { return drive_ + "/" + name; }
  // Copies another program of the DOS build to drive C:.
  bool CopyDosProgram(const std::string& name);
  // The DOSBox process, for what it costs the machine.
  pid_t DosBoxProcess() const { return dosbox_; }
  // Starts DOSBox; false (with Error) when it does not come up.
  bool Start();

  const std::string& Error() const { return error_; }

  // Waits for a screenshot whose screen `ready` accepts; the last one is kept.
  bool WaitFor(const std::function<bool(const Image&)>& ready, std::chrono::milliseconds timeout = 20s);
  bool WaitForText(int row, int column, const std::string& text, std::chrono::milliseconds timeout = 20s);
  const Image& LastShot() const { return last_shot_; }
  TextScreen LastScreen() const { return reader_.Read(last_shot_); }
  const ScreenReader& Reader() const { return reader_; }

  // xdotool key names, e.g. "Return", "ctrl+c".
  bool Key(const std::string& name);
  bool Type(const std::string& text);
  // The key pressed `times` times as fast as xdotool sends them: a flood.
  bool Flood(const std::string& name, int times);
  // A key held down (the keyboard repeats it) until it is released.
  bool Hold(const std::string& name);
  bool Release(const std::string& name);
  // Types into a 15-cell entry field, each character waiting for its block.
  bool TypeIntoField(const std::string& text, int row, int first_column, int typed = 0);
  bool TypeEntry(const std::string& text, int row, int first_column);

  // The batch file's record of the exit status of command `index` (0-based),
  // once that command has ended.
  bool WaitForStatus(int& status, int index = 0, std::chrono::milliseconds timeout = 60s);
  // Whether command `index` has ended, without waiting.
  bool Ended(int index) const;

  // Sound capture to a WAV file: started, then stopped, the path of the file
  // given back. Waiting for sound is waiting for the file to hold `seconds`.
  bool StartSoundCapture();
  bool WaitForCapturedSeconds(double seconds, std::chrono::milliseconds timeout);
  // Waits until the capture holds a sound that has ended (a bell, say).
  bool WaitForCapturedSound(std::chrono::milliseconds timeout);
  bool StopSoundCapture(std::string& wav_path);

 private:
  bool StartDisplay();
  bool FindWindow();
  bool Screenshot(Image& image);
  bool XdoTool(std::vector<std::string> arguments, std::string* printed = nullptr);
  std::vector<std::string> Captures(const std::string& extension) const;

  testing_support::TemporaryDirectory directory_{"tgwguard-dosbox-"};
  std::vector<std::string> commands_;
  std::string cycles_;
  MemoryDrivers drivers_;
  std::string drive_;
  std::string captures_;
  std::string display_;
  std::string window_;
  pid_t xvfb_ = -1;
  pid_t dosbox_ = -1;
  ScreenReader reader_;
  Image last_shot_;
  std::string error_;
};


}  // namespace dos_tests
