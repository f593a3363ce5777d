// TGWGUARD.EXE in DOSBox: the passes its first setup fits to the PC and how long
// one check then takes, at 3000, 10000 and 50000 fixed cycles (a 286, a 386, a
// 486-class PC); and at 50000, how deep the stack goes and what DOSBox costs the
// host while the lock waits for a key.
#include <unistd.h>

#include <chrono>
#include <span>
#include <sstream>
#include <string>
#include <thread>

#include "bench/measurements.h"
#include "store/verifier.h"
#include "tests/dos/dosbox_session.h"
#include "tests/support/expected_screens.h"

namespace bench {
namespace {

using namespace std::chrono_literals;
using dos_tests::DosBoxSession;

// The lock picture's field, where the password is typed.
constexpr int kFieldRow = 16;
constexpr int kFieldColumn = 33;

bool WaitForScreen(DosBoxSession& dosbox, std::span<const expected::Segment> segments, bool whole_screen) {
  return dosbox.WaitFor([&](const dos_tests::Image& shot) {
    return dos_tests::Differences(dosbox.Reader(), shot, segments, whole_screen).empty();
  });
}

// The first setup's two entries, each typed once its prompt is shown.
bool FirstSetup(DosBoxSession& dosbox, const std::string& password) {
  return WaitForScreen(dosbox, expected::kFirstSetupScreen, true) && dosbox.TypeIntoField(password, 6, 16) &&
         dosbox.Key("Return") && WaitForScreen(dosbox, expected::kVerifyPrompt, false) &&
         dosbox.TypeEntry(password, 7, 19);
}

bool WaitForLock(DosBoxSession& dosbox) { return WaitForScreen(dosbox, expected::kLockPicture, false); }

double CpuSecondsOf(pid_t pid) {
  const std::string stat = testing_support::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return -1;
  std::istringstream fields(stat.substr(name_end + 2));
  std::string field;
  for (int i = 0; i < 11 && fields >> field;) ++i;
  long utime = 0;
  long stime = 0;
  if (!(fields >> utime >> stime)) return -1;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The first number after `name` in the text.
std::string FigureAfter(const std::string& text, const std::string& name) {
  const std::size_t at = text.find(name);
  if (at == std::string::npos) return "?";
  std::istringstream rest(text.substr(at + name.size()));
  std::string figure;
  rest >> figure;
  return figure;
}

// The first setup times the hash and fits the passes to the PC: at each pace, what
// it chose and how long a check then takes.
void MeasureCheckAt(const std::string& cycles) {
  dos_tests::DosBoxSession dosbox({"HASHTIME.EXE > HASHTIME.TXT"}, "fixed " + cycles);
  if (!dosbox.CopyDosProgram("HASHTIME.EXE") || !dosbox.Start()) {
    PrintFigure("DOSBox", "did not start: " + dosbox.Error(), "starts");
    return;
  }
  int status = -1;
  if (!dosbox.WaitForStatus(status, 0, 120s)) {
    PrintFigure("cycles=fixed " + cycles, "HASHTIME.EXE did not end", "ends");
    return;
  }
  const std::string times = testing_support::ReadWholeFile(dosbox.DriveFile("HASHTIME.TXT"));
  const std::string scheme = FigureAfter(times, "scheme");
  const std::string check_us = FigureAfter(times, "check_us");
  const std::string make_us = FigureAfter(times, "make_us");
  PrintFigure("cycles=fixed " + cycles + ": passes chosen (scheme " + scheme + ", 256 KiB)",
              std::to_string(store::PortableSchemePasses(scheme.empty() ? '?' : scheme[0])), "at least 1");
  PrintFigure("  setting the password (timing pass and hash)",
              Fixed(std::strtod(make_us.c_str(), nullptr) / 1000.0, 0, "ms"), "-");
  PrintFigure("  one check of a password", Fixed(std::strtod(check_us.c_str(), nullptr) / 1000.0, 0, "ms"),
              "about 1000 ms (more where one pass takes longer)");
}

}  // namespace

void MeasureDosBox() {
  const auto image = testing_support::ReadWholeFile(std::string(TGW_DOS_BUILD) + "/TGWGUARD.EXE");
  PrintFigure("TGWGUARD.EXE file size", std::to_string(image.size()) + " bytes", "at most 64 KiB loaded");
  std::printf("TGWGUARD.EXE in DOSBox, its cost fitted at three paces (a 286, a 386, a 486):\n");
  for (const char* cycles : {"3000", "10000", "50000"}) MeasureCheckAt(cycles);

  std::printf("TGWGUARD.EXE in DOSBox, cycles=fixed 50000:\n");
  dos_tests::DosBoxSession dosbox({"TGWSTACK.EXE > STACK1.TXT", "TGWSTACK.EXE > STACK2.TXT"});
  if (!dosbox.CopyDosProgram("TGWSTACK.EXE") || !dosbox.Start()) {
    PrintFigure("DOSBox", "did not start: " + dosbox.Error(), "starts");
    return;
  }
  int status = -1;
  // The first setup and the lock, the deepest paths: the hash and the search.
  if (!FirstSetup(dosbox, "Secret7") || !dosbox.WaitForStatus(status, 0, 60s)) {
    PrintFigure("first setup", "did not end: " + dosbox.LastScreen().Describe(), "ends");
    return;
  }
  PrintFigure("stack peak, first setup", FigureAfter(testing_support::ReadWholeFile(dosbox.DriveFile("STACK1.TXT")), "peak") + " bytes",
              "within the free stack");
  if (!WaitForLock(dosbox)) {
    PrintFigure("lock", "not shown: " + dosbox.LastScreen().Describe(), "shown");
    return;
  }
  const double before = CpuSecondsOf(dosbox.DosBoxProcess());
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(10s);  // the benchmark measures over a span; no test waits so
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double used = CpuSecondsOf(dosbox.DosBoxProcess()) - before;
  PrintFigure("DOSBox's host CPU while the lock waits", Fixed(100.0 * used / seconds, 1, "% of one core"),
              "idle: far below a busy loop's 100 %");
  if (!WaitForLock(dosbox) || !dosbox.TypeEntry("Secret7", kFieldRow, kFieldColumn)) return;
  if (!dosbox.WaitForStatus(status, 1, 60s)) return;
  PrintFigure("stack peak, lock", FigureAfter(testing_support::ReadWholeFile(dosbox.DriveFile("STACK2.TXT")), "peak") + " bytes",
              "within the free stack");
}

}  // namespace bench
