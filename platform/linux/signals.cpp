#include "platform/linux/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/program_life.h"

namespace platform {
namespace {

static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "handlers need a lock-free flag word");
static_assert(std::atomic<int>::is_always_lock_free, "handlers need a lock-free signal number");
static_assert(kEventInterruptKey == 1u << kTrapInterruptKey && kEventQuitKey == 1u << kTrapQuitKey &&
                  kEventSuspendKey == 1u << kTrapSuspendKey,
              "break-key events carry the bits of their traps");

struct CaughtSignal {
  int number;
  std::uint32_t event;
  // Restarting interrupted calls is harmless for these; the others must cut a
  // blocked write short so that the program can end.
  bool restart;
};

constexpr CaughtSignal kBreakSignals[] = {
    {SIGINT, kEventInterruptKey, true},
    {SIGQUIT, kEventQuitKey, true},
    {SIGTSTP, kEventSuspendKey, true},
};

constexpr CaughtSignal kSessionSignals[] = {
    {SIGHUP, kEventHangUp, false},     {SIGTERM, kEventEnd, false},  {SIGALRM, kEventEnd, false},
    {SIGUSR1, kEventEnd, false},       {SIGUSR2, kEventEnd, false},  {SIGWINCH, kEventResize, true},
    {SIGCONT, kEventContinued, true},
};

// Writing to or setting up the terminal from the background must never stop us.
constexpr int kIgnoredSignals[] = {SIGTTOU, SIGTTIN};

std::atomic<std::uint32_t> recorded_events{0};
std::atomic<int> end_signal{0};
// Self-pipe; written by handlers, both ends non-blocking.
int wake_read = -1;
int wake_write = -1;

std::uint32_t EventOf(int number) {
  for (const CaughtSignal& caught : kBreakSignals) {
    if (caught.number == number) return caught.event;
  }
  for (const CaughtSignal& caught : kSessionSignals) {
    if (caught.number == number) return caught.event;
  }
  return 0;
}

// Async-signal-safe: atomics, a table lookup and one write.
void Record(int number) {
  const int saved_errno = errno;
  const std::uint32_t event = EventOf(number);
  if (event == kEventEnd) {
    int none = 0;
    end_signal.compare_exchange_strong(none, number);
  }
  recorded_events.fetch_or(event);
  if (wake_write >= 0) {
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = ::write(wake_write, &byte, 1);
  }
  errno = saved_errno;
}

void EnsureWakePipe() {
  if (wake_read >= 0) return;
  int ends[2];
  if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return;  // waits then rely on EINTR alone
  wake_read = ends[0];
  wake_write = ends[1];
}

void Catch(const CaughtSignal& caught) {
  struct sigaction action = {};
  action.sa_handler = Record;
  sigfillset(&action.sa_mask);  // one handler at a time keeps the records simple
  action.sa_flags = caught.restart ? SA_RESTART : 0;
  ::sigaction(caught.number, &action, nullptr);
}

void SetBreakSignalsBlocked(bool blocked) {
  sigset_t set;
  sigemptyset(&set);
  for (const CaughtSignal& caught : kBreakSignals) sigaddset(&set, caught.number);
  ::sigprocmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void InstallSessionSignals() {
  EnsureWakePipe();
  SetBreakSignalsBlocked(true);
  for (const CaughtSignal& caught : kSessionSignals) Catch(caught);
  for (const int number : kIgnoredSignals) ::signal(number, SIG_IGN);
}

void CatchBreakKeys() {
  EnsureWakePipe();
  for (const CaughtSignal& caught : kBreakSignals) Catch(caught);
  // A press held since the terminal was opened is delivered, and recorded, here.
  SetBreakSignalsBlocked(false);
}

int WakeDescriptor() { return wake_read; }

void DrainWakeups() {
  if (wake_read < 0) return;
  char bytes[64];
  while (::read(wake_read, bytes, sizeof bytes) > 0) {
  }
}

bool EventPending(std::uint32_t events) { return (recorded_events.load() & events) != 0; }

std::uint32_t TakeEvents(std::uint32_t events) { return recorded_events.fetch_and(~events) & events; }

int EndSignal() { return end_signal.load(); }

void RaiseWithDefaultAction(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // only if the signal did not end us
}

}  // namespace platform
