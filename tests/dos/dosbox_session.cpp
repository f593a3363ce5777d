#include "tests/dos/dosbox_session.h"

#include "tests/support/wav_sound.h"
#include "tests/support/pty_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <set>
#include <thread>

namespace dos_tests {

namespace {

using Clock = std::chrono::steady_clock;

// Between two looks at what is awaited: the wait itself is for the thing, with a deadline.
constexpr auto kPollGap = 50ms;

std::string BuiltDosFile(const std::string& name) { return std::string(TGW_DOS_BUILD) + "/" + name; }

// This process's environment with `changes` ("NAME=value") in it.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    // The equals sign stays in the name, so that a change to HOME= does not also drop a variable
    // whose name merely begins with HOME.
    const std::string name = variable.substr(0, variable.find('=') + 1);
    if (std::none_of(changes.begin(), changes.end(), [&](const std::string& c) { return c.starts_with(name); })) {
      variables.push_back(variable);
    }
  }
  variables.insert(variables.end(), changes.begin(), changes.end());
  return variables;
}

// Starts a program with extra environment; its output to `output_fd` and its
// errors to `error_fd` when not -1, else nowhere. Of this process's descriptors
// only `keep_fd` is passed on besides (all are opened close-on-exec). Everything
// is made before the fork: the child makes only async-signal-safe calls.
pid_t Spawn(std::vector<std::string> arguments, const std::vector<std::string>& environment, int output_fd,
            int keep_fd = -1, int error_fd = -1) {
  std::vector<std::string> variables = EnvironmentWith(environment);
  std::vector<char*> argv = testing_support::PointersTo(arguments);
  std::vector<char*> envp = testing_support::PointersTo(variables);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t pid = fork();
  if (pid == 0) {
    // A process group of its own lets EndProcess reach the program and whatever it starts with one
    // signal.
    setpgid(0, 0);
    // Copies made by dup2 do not inherit close-on-exec, so these three stay open in the new
    // program while the originals close.
    dup2(null, 0);
    dup2(output_fd >= 0 ? output_fd : null, 1);
    dup2(error_fd >= 0 ? error_fd : null, 2);
    // Takes the close-on-exec mark off this one descriptor; Xvfb needs it to report its display
    // number.
    if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
    execvpe(argv[0], argv.data(), envp.data());
    // Reached when the program could not be started. _exit leaves without running the parent's
    // exit handlers or flushing its copied buffers a second time.
    _exit(127);
  }
  if (null >= 0) close(null);
  return pid;
}

// Asks the process group to end, so that Xvfb takes its lock and socket files
// away; what has not ended after a while is killed.
void EndProcess(pid_t& pid) {
  // Zero and negative numbers address groups of processes in kill, so a pid that names no child
  // must not get any further.
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  kill(pid, SIGTERM);  // should it not have made its group yet
  const auto deadline = Clock::now() + 5s;
  // Zero means the child is still running. Once it has ended, this same call collects it, so no
  // zombie stays behind.
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(kPollGap);
  }
  // The caller's variable is reset, which makes a second call do nothing.
  pid = -1;
}

// Reads what the pipe gives until it closes or the deadline passes.
std::string ReadUntilClosed(int fd, Clock::time_point deadline, bool first_line_only) {
  std::string text;
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The wait is at least 1 ms, since a negative timeout would make poll wait without limit. A
    // timeout or an interrupted call goes back to the deadline check.
    if (poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 1))) <= 0) continue;
    char buffer[256];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // Zero means that the last writing end was closed. Whatever came before is still returned.
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // Needed for a writer that stays alive, such as Xvfb, which keeps running after it has named
    // its display.
    if (first_line_only && text.find('\n') != std::string::npos) break;
  }
  return text;
}

// A PNG ends with a 12-byte IEND chunk: length, type and checksum of four bytes each. The type
// therefore stands 8 bytes before the end, and finding it there shows that the file has been
// written out in full.
bool CompletePng(const std::string& path) {
  const std::string bytes = testing_support::ReadWholeFile(path);
  return bytes.size() > 12 && bytes.compare(bytes.size() - 8, 4, "IEND") == 0;
}

std::string StatusFile(int index) { return "STATUS" + std::to_string(index) + ".TXT"; }

// The batch file: the reference chart first, then each command and its status by
// the IF ERRORLEVEL lines a start-up batch file would use.
std::string BatchFile(const std::vector<std::string>& commands) {
  std::string batch = "@ECHO OFF\r\nGLYPHS.EXE\r\n";
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const std::string label = "C" + std::to_string(i) + "S";
    const std::string file = StatusFile(static_cast<int>(i));
    batch += commands[i] + "\r\n";
    // IF ERRORLEVEL n holds for n and anything above it, so the tests must run from high to low.
    // Status 3 of the first command fails the test for 4 and goes to C0S3, which writes 3 to
    // STATUS0.TXT and jumps to C0END. A status above 4 is recorded as 4.
    for (int status = 4; status >= 1; --status) {
      batch += "IF ERRORLEVEL " + std::to_string(status) + " GOTO " + label + std::to_string(status) + "\r\n";
    }
    // Reached when none of the jumps was taken. The GOTO is needed to keep from running on into
    // the labelled parts below.
    batch += "ECHO 0>" + file + "\r\nGOTO C" + std::to_string(i) + "END\r\n";
    for (int status = 1; status <= 4; ++status) {
      batch += ":" + label + std::to_string(status) + "\r\nECHO " + std::to_string(status) + ">" + file +
               "\r\nGOTO C" + std::to_string(i) + "END\r\n";
    }
    batch += ":C" + std::to_string(i) + "END\r\n";
  }
  return batch;
}

}  // namespace

// Sets up the directories and copies the two programs, but starts nothing. Further programs can be
// added with CopyDosProgram before Start.
DosBoxSession::DosBoxSession(std::vector<std::string> commands, std::string cycles, MemoryDrivers drivers)
    : commands_(std::move(commands)), cycles_(std::move(cycles)), drivers_(drivers) {
  drive_ = directory_.File("c");
  captures_ = directory_.File("captures");
  mkdir(drive_.c_str(), 0700);
  mkdir(captures_.c_str(), 0700);
  const std::string program = testing_support::ReadWholeFile(BuiltDosFile("TGWGUARD.EXE"));
  testing_support::WriteWholeFile(DriveFile("TGWGUARD.EXE"), program);
  testing_support::WriteWholeFile(DriveFile("GLYPHS.EXE"),
                                  testing_support::ReadWholeFile(BuiltDosFile("GLYPHS.EXE")));
}

// DOSBox is a client of the virtual display, so it is ended before the display goes away.
DosBoxSession::~DosBoxSession() {
  EndProcess(dosbox_);
  EndProcess(xvfb_);
}

bool DosBoxSession::CopyDosProgram(const std::string& name) {
  const std::string bytes = testing_support::ReadWholeFile(BuiltDosFile(name));
  // An empty result of the read counts as failure, so a program that was not built is noticed here
  // and not inside DOSBox.
  return !bytes.empty() && testing_support::WriteWholeFile(DriveFile(name), bytes);
}

// Xvfb picks its display itself (-displayfd): the first number whose sockets it
// can bind, and the abstract socket it binds is the machine's only one of that
// number, so tests of two runs side by side never share a display (12 started at
// once while a suite ran got 12 numbers). Nothing here guesses a free number.
bool DosBoxSession::StartDisplay() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  // With -displayfd the server picks a free display number and writes it to the pipe, so sessions
  // running side by side do not collide.
  xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp"},
                {}, -1, fds[1]);
  // The parent's copy of the writing end must go, or the read below would not see the pipe close
  // if Xvfb ended early.
  close(fds[1]);
  const std::string number = ReadUntilClosed(fds[0], Clock::now() + 20s, true);
  close(fds[0]);
  const std::size_t digits = number.find_first_not_of("0123456789");
  // Zero means that the text does not begin with a digit. For "99" and a line end the search gives
  // 2, and the display becomes ":99".
  if (number.empty() || digits == 0) {
    error_ = "Xvfb named no display";
    return false;
  }
  display_ = ":" + number.substr(0, digits);
  // Named is not yet taking clients on a busy machine: wait until it answers.
  const auto deadline = Clock::now() + 30s;
  while (Clock::now() < deadline) {
    if (XdoTool({"getdisplaygeometry"})) return true;
    std::this_thread::sleep_for(kPollGap);
  }
  error_ = "Xvfb on " + display_ + " never answered";
  return false;
}

// Runs one xdotool command on the private display and waits for it by reading its output until
// that closes, for 10 s at most. The result is true when it exited by itself with status 0.
bool DosBoxSession::XdoTool(std::vector<std::string> arguments, std::string* printed) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  arguments.insert(arguments.begin(), "xdotool");
  const pid_t pid = Spawn(arguments, {"DISPLAY=" + display_}, fds[1]);
  close(fds[1]);
  const std::string text = ReadUntilClosed(fds[0], Clock::now() + 10s, false);
  close(fds[0]);
  int status = 0;
  kill(pid, SIGKILL);  // ended by now, unless it hung past the deadline
  waitpid(pid, &status, 0);
  if (printed != nullptr) *printed = text;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool DosBoxSession::FindWindow() {
  // A machine busy with other builds may take its time to start DOSBox.
  const auto deadline = Clock::now() + 60s;
  while (Clock::now() < deadline) {
    int status = 0;
    // Checks whether DOSBox has already ended, which also collects it. Resetting the pid tells
    // Start that a new attempt is possible; with the pid still set, Start gives up.
    if (waitpid(dosbox_, &status, WNOHANG) == dosbox_) {
      dosbox_ = -1;
      error_ = "DOSBox ended before its window came up (status " + std::to_string(status) + "): " +
               testing_support::ReadWholeFile(directory_.File("dosbox.log"));
      return false;
    }
    std::string printed;
    if (XdoTool({"search", "--class", "dosbox"}, &printed) && !printed.empty()) {
      // The search may print several window numbers, one per line; the first is used for the keys
      // from here on.
      window_ = printed.substr(0, printed.find('\n'));
      return true;
    }
    std::this_thread::sleep_for(kPollGap);
  }
  error_ = "no DOSBox window came up: " + testing_support::ReadWholeFile(directory_.File("dosbox.log"));
  return false;
}

// The order matters: the batch file and configuration must exist before DOSBox starts, and DOSBox
// needs the display. The chart has to be learnt before any screen can be read, and the space goes
// out after that. On failure error_ tells what went wrong, except where a plain xdotool or window
// failure returns earlier.
bool DosBoxSession::Start() {
  if (directory_.Path().empty()) {
    error_ = "no scratch directory";
    return false;
  }
  testing_support::WriteWholeFile(DriveFile("RUN.BAT"), BatchFile(commands_));
  const std::string config = directory_.File("dosbox.conf");
  // The captures entry names the directory that Captures searches. The rate of 44100 is also
  // assumed by WaitForCapturedSeconds and WaitForCapturedSound, so the three have to change
  // together.
  testing_support::WriteWholeFile(
      config, "[sdl]\noutput=surface\nusescancodes=false\n"
              "[render]\nscaler=none\nframeskip=0\naspect=false\n"
              "[dosbox]\nmachine=svga_s3\nmemsize=16\ncaptures=" + captures_ + "\n"
              "[cpu]\ncore=normal\ncycles=" + cycles_ + "\n"
              "[mixer]\nnosound=false\nrate=44100\n"
              "[speaker]\npcspeaker=true\npcrate=44100\ntandy=off\n"
              "[sblaster]\nsbtype=none\n[gus]\ngus=false\n"
              "[dos]\nxms=" + std::string(drivers_.xms ? "true" : "false") + "\numb=" +
              std::string(drivers_.xms ? "true" : "false") + "\nems=" + std::string(drivers_.ems ? "true" : "false") + "\n"
              "[autoexec]\nmount c " + drive_ + "\nc:\nRUN.BAT\n");
  if (!StartDisplay()) return false;
  bool up = false;
  // A DOSBox that ended before its window came up is started again: with a dozen
  // displays starting at once, SDL now and then cannot open one that already
  // answers others.
  const auto deadline = Clock::now() + 30s;
  while (!up && Clock::now() < deadline) {
    // Truncated for each attempt, so an error message quotes the latest run's log.
    const int log = open(directory_.File("dosbox.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // HOME points into the scratch directory, which keeps the user's own DOSBox settings out. The
    // dummy audio driver needs no sound card.
    dosbox_ = Spawn({"dosbox", "-conf", config}, {"DISPLAY=" + display_, "HOME=" + directory_.Path(),
                                                  "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"},
                    log, -1, log);
    if (log >= 0) close(log);
    // This may itself take up to 60 s. The 30 s above limit when another attempt may begin, not
    // how long one lasts.
    up = FindWindow();
    if (!up && dosbox_ > 0) return false;  // running, but no window
    if (!up) std::this_thread::sleep_for(kPollGap);
  }
  if (!up) return false;
  std::string why;
  const bool learnt = WaitFor([&](const Image& shot) { return reader_.Learn(shot, why); }, 30s);
  if (!learnt) {
    error_ = "the reference chart never showed: " + why;
    return false;
  }
  return Key("space");
}

// Lists the files with the given ending in order of name. The sound functions take the last one as
// the current capture. A directory that cannot be opened gives an empty list.
std::vector<std::string> DosBoxSession::Captures(const std::string& extension) const {
  std::vector<std::string> names;
  if (DIR* dir = opendir(captures_.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > extension.size() && name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
        names.push_back(captures_ + "/" + name);
      }
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Ctrl+F5 makes DOSBox save a picture. The new file is found by comparing with the names that were
// there before.
bool DosBoxSession::Screenshot(Image& image) {
  const std::vector<std::string> before = Captures(".png");
  if (!XdoTool({"key", "--window", window_, "ctrl+F5"})) return false;
  const auto deadline = Clock::now() + 5s;
  while (Clock::now() < deadline) {
    for (const std::string& path : Captures(".png")) {
      // Skips older pictures and one that is still being written; the latter is looked at again in
      // the next round.
      if (std::find(before.begin(), before.end(), path) != before.end() || !CompletePng(path)) continue;
      std::string why;
      const bool read = ReadPng(path, image, why);
      // Removed whether or not it could be read, so that pictures do not pile up over a long wait.
      unlink(path.c_str());
      return read;
    }
    std::this_thread::sleep_for(kPollGap);
  }
  return false;
}

// Takes picture after picture until the condition holds. The deadline is checked between pictures,
// so the last one may run past it. A condition may be called many times.
bool DosBoxSession::WaitFor(const std::function<bool(const Image&)>& ready, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    Image shot;
    if (Screenshot(shot)) {
      // Stored before the condition is asked, so after a timeout the last screen is the one that
      // was judged last.
      last_shot_ = shot;
      if (ready(last_shot_)) return true;
    }
  }
  return false;
}

bool DosBoxSession::WaitForText(int row, int column, const std::string& text, std::chrono::milliseconds timeout) {
  return WaitFor([&](const Image& shot) { return reader_.Read(shot).Text(row, column, static_cast<int>(text.size())) == text; },
                 timeout);
}

bool DosBoxSession::Key(const std::string& name) { return XdoTool({"key", "--window", window_, name}); }

bool DosBoxSession::Flood(const std::string& name, int times) {
  return XdoTool({"key", "--window", window_, "--repeat", std::to_string(times), "--delay", "1", name});
}

// Leaves the key down, so that it repeats until Release is called for the same name.
bool DosBoxSession::Hold(const std::string& name) { return XdoTool({"keydown", "--window", window_, name}); }

bool DosBoxSession::Release(const std::string& name) { return XdoTool({"keyup", "--window", window_, name}); }

bool DosBoxSession::Type(const std::string& text) {
  for (const char c : text) {
    // xdotool knows the blank by the name "space"; other characters are passed as they are, which
    // suits letters and digits.
    const std::string name = c == ' ' ? "space" : std::string(1, c);
    if (!Key(name)) return false;
  }
  return true;
}

// Types one character at a time and waits for its block to show before sending the next, so that
// none is lost in a slow emulator. `typed` is the number of characters already in the field.
bool DosBoxSession::TypeIntoField(const std::string& text, int row, int first_column, int typed) {
  for (const char c : text) {
    if (!Type(std::string(1, c))) return false;
    ++typed;
    // The third character in a field at column 33 shows at 33 + 3 - 1 = 35. From the fifteenth on
    // the cell stays at column 47, which is then filled already, so the wait proves nothing about
    // further characters.
    const int cell = first_column + std::min(typed, 15) - 1;
    if (!WaitFor([&](const Image& shot) { return reader_.Read(shot).cells[row - 1][cell - 1].character == 0xDB; }, 10s)) {
      return false;
    }
  }
  return true;
}

bool DosBoxSession::TypeEntry(const std::string& text, int row, int first_column) {
  // Return is not pressed if a character failed to show.
  return TypeIntoField(text, row, first_column) && Key("Return");
}

// The index is the command's place in the list given to the constructor, counted from 0.
bool DosBoxSession::Ended(int index) const {
  return !testing_support::ReadWholeFile(DriveFile(StatusFile(index))).empty();
}

bool DosBoxSession::WaitForStatus(int& status, int index, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const std::string path = DriveFile(StatusFile(index));
  while (Clock::now() < deadline) {
    const std::string text = testing_support::ReadWholeFile(path);
    // A file that exists but is still empty counts as not ready. On a timeout `status` keeps the
    // caller's value.
    if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
      status = text[0] - '0';
      return true;
    }
    std::this_thread::sleep_for(kPollGap);
  }
  return false;
}

// Ctrl+F6 switches the capture on, and the same key ends it in StopSoundCapture, so the calls have
// to alternate. Success means that a further sound file has appeared.
bool DosBoxSession::StartSoundCapture() {
  const std::size_t before = Captures(".wav").size();
  if (!XdoTool({"key", "--window", window_, "ctrl+F6"})) return false;
  // DOSBox opens the file with the first sound it mixes, which on a busy machine
  // can take seconds.
  const auto deadline = Clock::now() + 20s;
  while (Clock::now() < deadline) {
    if (Captures(".wav").size() > before) return true;
    std::this_thread::sleep_for(kPollGap);
  }
  return false;
}

bool DosBoxSession::WaitForCapturedSeconds(double seconds, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // 44.1 kHz, two channels of 16 bits, behind a 44-byte header.
  const auto bytes = static_cast<std::size_t>(44 + seconds * 44100 * 4);
  while (Clock::now() < deadline) {
    const std::vector<std::string> waves = Captures(".wav");
    struct stat status {};
    // Goes by the size on disk, because the sizes in the header are not filled in while the
    // capture is open.
    if (!waves.empty() && stat(waves.back().c_str(), &status) == 0 && static_cast<std::size_t>(status.st_size) >= bytes) {
      return true;
    }
    std::this_thread::sleep_for(kPollGap);
  }
  return false;
}

// Waits until the sound heard so far has come to an end, without knowing its length beforehand.
bool DosBoxSession::WaitForCapturedSound(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    const std::vector<std::string> waves = Captures(".wav");
    if (!waves.empty()) {
      const testing_support::Sound sound = testing_support::ReadGrowingWav(waves.back(), 44100);
      const std::vector<testing_support::Burst> bursts = testing_support::Bursts(sound, 0.02);
      const double captured_s = static_cast<double>(sound.samples.size()) / sound.rate;
      // More than 0.1 s must have been recorded after the last burst; otherwise the sound may
      // still be going on.
      if (!bursts.empty() && captured_s - bursts.back().end_s > 0.1) return true;
    }
    std::this_thread::sleep_for(kPollGap);
  }
  return false;
}

bool DosBoxSession::StopSoundCapture(std::string& wav_path) {
  if (!XdoTool({"key", "--window", window_, "ctrl+F6"})) return false;
  // DOSBox finishes the file's header when it closes the capture, which on a busy
  // machine can take seconds.
  const auto deadline = Clock::now() + 20s;
  const std::vector<std::string> captured = Captures(".wav");
  // With no sound file at all the path stays empty, and the loop runs to its deadline and reports
  // failure.
  const std::string path = captured.empty() ? "" : captured.back();
  while (Clock::now() < deadline) {
    if (!path.empty()) {
      // The header's sizes are written when the capture is closed.
      const std::string bytes = testing_support::ReadWholeFile(path);
      // More than the 44 header bytes and a size field that is filled in: only then is the path
      // handed to the caller.
      if (bytes.size() > 44 && bytes.compare(0, 4, "RIFF") == 0 && (bytes[4] != 0 || bytes[5] != 0)) {
        wav_path = path;
        return true;
      }
    }
    std::this_thread::sleep_for(kPollGap);
  }
  return false;
}

}  // namespace dos_tests
