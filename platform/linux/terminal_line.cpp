#include "platform/linux/terminal_line.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/monotonic_clock.h"
#include "platform/linux/raw_mode.h"
#include "platform/linux/signals.h"
#include "platform/linux/terminal_replies.h"

namespace platform {
namespace {

constexpr char kAskCursorPosition[] = "\033[6n";
// A terminal that answers at all does so at once, even over a 9600-baud line.
constexpr std::int64_t kCursorReplyWaitUs = 150'000;
// Even a screen whose every cell needs its own colours fits in this many buffers.
constexpr int kMaxFramePieces = 4;

constexpr const char* kNotATerminal = "tgwguard: standard input and output must be a terminal";
constexpr const char* kNoRawMode = "tgwguard: the terminal cannot be put into raw mode without echo";

// Sets the modes, again when a signal interrupts the call: a give-back cut short
// would leave the shell without echo.
bool SetModes(int how, const termios& modes) {
  while (::tcsetattr(STDIN_FILENO, how, &modes) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// tcsetattr succeeds when any of the changes was made: only the modes read back
// tell whether typed keys stay unseen and arrive one by one.
bool InRawMode() {
  termios now {};
  return ::tcgetattr(STDIN_FILENO, &now) == 0 && (now.c_lflag & (ECHO | ICANON)) == 0;
}

}  // namespace

bool TerminalLine::Open() {
  if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1) return false;
  if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return false;
  InstallSessionSignals();  // before the modes change, so an early SIGTERM still restores them
  LoadTerminalProfile(profile_);
  raw_ = RawMode(saved_);
  TakeVirtualConsoleKeyboard();  // may take the signal keys out of raw_
  if (!SetModes(TCSANOW, raw_) || !InRawMode()) {
    console_.GiveBack(STDIN_FILENO, STDOUT_FILENO);
    SetModes(TCSANOW, saved_);
    no_raw_mode_ = true;
    return false;
  }
  opened_ = true;
  virtual_console_ = VirtualConsoleNumber(STDOUT_FILENO) != 0;
  ReadSize();
  if (console_.FitFont(STDOUT_FILENO)) ReadSize();
  console_.Watch(STDOUT_FILENO);
  AskCursorPosition();
  ::tcflush(STDIN_FILENO, TCIFLUSH);  // keys typed before the lock must not count
  WriteAll(out_, writer_.Start(out_, sizeof out_));
  // After the cursor is hidden: finding the console's mode writes a character.
  console_.TakeOutput(STDOUT_FILENO);
  return true;
}

const char* TerminalLine::WhyNotOpened() const { return no_raw_mode_ ? kNoRawMode : kNotATerminal; }

void TerminalLine::Restore() {
  if (!opened_) return;
  WriteAll(out_, writer_.Finish(out_, sizeof out_));
  console_.GiveBack(STDIN_FILENO, STDOUT_FILENO);
  SetModes(TCSAFLUSH, saved_);
}

void TerminalLine::Present(const Frame& frame) {
  // Keys typed before the program's first screen shows, while it got it ready,
  // were typed at nothing and must not count.
  if (!presented_) ::tcflush(STDIN_FILENO, TCIFLUSH);
  last_frame_ = frame;
  presented_ = true;
  FollowSignals();
  Draw(frame);
}

void TerminalLine::KeepModes() {
  termios now = {};
  if (::tcgetattr(STDIN_FILENO, &now) != 0 || SameInputModes(now, raw_)) return;
  SetModes(TCSANOW, raw_);
}

std::size_t TerminalLine::ReadInput(std::uint8_t* buffer, std::size_t capacity) {
  const bool readable = readable_;
  readable_ = false;
  if (hung_up_ || input_ended_ || capacity == 0) return 0;
  KeepModes();
  ssize_t got = 0;
  if (console_.KeyboardTaken()) {
    const std::size_t length = console_.ReadKeys(STDIN_FILENO, buffer, capacity, got);
    if (got > 0) return length;
  } else {
    got = ::read(STDIN_FILENO, buffer, capacity);
    if (got > 0) return static_cast<std::size_t>(got);
  }
  if (got < 0 && errno != EINTR && errno != EAGAIN) hung_up_ = true;
  // Readable yet empty: the end of input (a hung-up terminal reads that way).
  if (got == 0 && readable) input_ended_ = true;
  return 0;
}

TerminalLine::Woken TerminalLine::Sleep(std::int64_t wake_us, std::int64_t now_us) {
  timespec left = {};
  if (wake_us >= 0) {
    const std::int64_t left_us = wake_us > now_us ? wake_us - now_us : 0;
    left = {static_cast<time_t>(left_us / 1'000'000), static_cast<long>(left_us % 1'000'000) * 1000};
  }
  // A descriptor of -1 is left out by the poll.
  pollfd watched[3] = {{STDIN_FILENO, POLLIN, 0}, {WakeDescriptor(), POLLIN, 0},
                       {console_.WatchDescriptor(), POLLPRI, 0}};
  const int ready = ::ppoll(watched, 3, wake_us >= 0 ? &left : nullptr, nullptr);
  if (ready < 0 && errno != EINTR) hung_up_ = true;
  if ((watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) hung_up_ = true;
  if (hung_up_) return Woken::kClosed;
  if ((watched[2].revents & POLLPRI) != 0 && presented_) Mend();
  if ((watched[0].revents & POLLIN) != 0) {
    readable_ = true;
    return Woken::kInput;
  }
  return Woken::kOther;
}

void TerminalLine::WriteAll(const std::uint8_t* bytes, std::size_t length) {
  while (length > 0 && !hung_up_) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes, length);
    if (written > 0) {
      bytes += written;
      length -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      if (EventPending(kEventHangUp | kEventEnd)) return;  // blocked output must not keep us
    } else if (written < 0 && errno == EAGAIN) {
      pollfd output = {STDOUT_FILENO, POLLOUT, 0};
      ::poll(&output, 1, 100);
    } else {
      hung_up_ = true;  // EIO: the terminal has gone
    }
  }
}

bool TerminalLine::Closed() const {
  return hung_up_ || input_ended_ || EventPending(kEventHangUp | kEventEnd);
}

bool TerminalLine::FitsScreen() {
  FollowSignals();
  // A serial line that does not know its size is taken to be the screen it was
  // set up for.
  if (rows_ == 0 && columns_ == 0) return true;
  return columns_ >= kScreenColumns && rows_ >= kScreenRows;
}

bool TerminalLine::FollowSignals() {
  bool forget = false;
  const std::uint32_t events = TakeEvents(kEventResize | kEventContinued);
  // Whoever had the terminal while we were stopped may also have set other modes:
  // KeepModes puts ours back before the next wait.
  if ((events & kEventContinued) != 0) forget = true;
  if ((events & kEventResize) != 0 && ReadSize()) {
    // A console that grew (VGA text giving way to a frame buffer) is fitted again.
    if (console_.FitFont(STDOUT_FILENO)) ReadSize();
    forget = true;
  }
  if (forget) writer_.Forget();
  return forget;
}

// On a virtual console the keys come as key codes, made into the PC's pairs of
// character and scan code here; the break traps are matched on them, not on the
// terminal's interrupt keys, whose bytes the key codes may be.
void TerminalLine::TakeVirtualConsoleKeyboard() {
  if (!console_.TakeKeyboard(STDIN_FILENO)) return;
  profile_.keyboard.bios_pairs = true;
  raw_.c_lflag &= ~static_cast<tcflag_t>(ISIG);
}

// Something else changed the console: what it changed is drawn again.
void TerminalLine::Mend() {
  bool resized = false;
  if (!console_.Mend(STDOUT_FILENO, writer_, resized)) return;
  if (resized) ReadSize();
  Repaint();
}

void TerminalLine::Draw(const Frame& frame) {
  console_.BeforeFrame(STDOUT_FILENO);
  for (int piece = 0; piece < kMaxFramePieces; ++piece) {
    const std::size_t length = writer_.Update(frame, out_, sizeof out_);
    if (length == 0) break;
    WriteAll(out_, length);
  }
  console_.Remember();  // what we wrote is no change to mend
}

bool TerminalLine::ReadSize() {
  winsize size = {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) size = {};
  const bool changed = size.ws_row != rows_ || size.ws_col != columns_;
  rows_ = size.ws_row;
  columns_ = size.ws_col;
  // A virtual console is a screen of its own: one whose cells cannot make it
  // 80x25 shows the picture in its middle. A terminal emulator's window keeps
  // it at the top left, where its text starts.
  int top = 0;
  int left = 0;
  if (virtual_console_) CentredScreen(rows_, columns_, top, left);
  writer_.SetSize(rows_, columns_, top, left);
  return changed;
}

void TerminalLine::AskCursorPosition() {
  WriteAll(reinterpret_cast<const std::uint8_t*>(kAskCursorPosition), sizeof kAskCursorPosition - 1);
  std::uint8_t reply[64];
  std::size_t length = 0;
  const std::int64_t deadline_us = MonotonicMicros() + kCursorReplyWaitUs;
  for (std::int64_t left_us = kCursorReplyWaitUs; left_us > 0 && !hung_up_;
       left_us = deadline_us - MonotonicMicros()) {
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, static_cast<int>((left_us + 999) / 1000));
    if (ready <= 0) continue;
    if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return;
    if (length == sizeof reply) {  // keys typed meanwhile; keep the newest bytes
      std::memmove(reply, reply + sizeof reply / 2, sizeof reply / 2);
      length = sizeof reply / 2;
    }
    KeepModes();
    const ssize_t got = ::read(STDIN_FILENO, reply + length, sizeof reply - length);
    if (got == 0 || (got < 0 && errno != EINTR)) return;  // the terminal has gone
    if (got > 0) length += static_cast<std::size_t>(got);
    if (ParseCursorReport(reply, length, start_row_, start_column_)) return;
  }
}

}  // namespace platform
