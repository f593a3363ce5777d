// What the test can look at besides the output: the child's processor time and
// signals, and the state of the terminal it shares with the test.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "tests/support/pty_program.h"

namespace testing_support {

double PtyProgram::CpuSeconds() const {
  std::ifstream file("/proc/" + std::to_string(pid_) + "/stat");
  std::string stat;
  std::getline(file, stat);
  // The fields after the command's name, which ends with the last ')'.
  const std::size_t name_end = stat.rfind(')');
  unsigned long user = 0, system = 0;
  if (name_end == std::string::npos ||
      std::sscanf(stat.c_str() + name_end + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user,
                  &system) != 2) {
    return 0;
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool PtyProgram::WaitForPendingSignal(int signal, std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  const unsigned long long bit = 1ULL << (signal - 1);
  for (;;) {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("ShdPnd:", 0) != 0 && line.rfind("SigPnd:", 0) != 0) continue;
      if ((std::stoull(line.substr(7), nullptr, 16) & bit) != 0) return true;
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);  // the kernel tells no one when a signal waits
  }
}

termios PtyProgram::Settings() const {
  termios settings{};
  tcgetattr(slave_ >= 0 ? slave_ : master_, &settings);  // the master reads the terminal's own
  return settings;
}

bool PtyProgram::SettingsRestored(std::string& why) const {
  termios now{};
  if (master_ < 0 || tcgetattr(master_, &now) != 0) {
    why = "the terminal's settings cannot be read";
    return false;
  }
  if (!SameSettings(now, initial_)) {
    why = "terminal modes differ: lflag " + std::to_string(now.c_lflag) + " (was " +
          std::to_string(initial_.c_lflag) + "), iflag " + std::to_string(now.c_iflag) + " (was " +
          std::to_string(initial_.c_iflag) + ")";
    return false;
  }
  return true;
}

int PtyProgram::InputStatusFlags() const { return fcntl(slave_, F_GETFL); }

int PtyProgram::InputPending() const {
  int pending = 0;
  ioctl(slave_, FIONREAD, &pending);
  return pending;
}

bool CursorShownAgain(PtyProgram& program) {
  if (!program.WaitForBytes("\033[?25l", 0)) return false;
  return program.WaitForBytes("\033[?25h", program.Output().rfind("\033[?25l"));
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace testing_support
