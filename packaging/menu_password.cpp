// tgwguard-menu-password PROGRAM: asks on its terminal for the boot-menu password,
// twice and without echo, and prints GRUB's PBKDF2 verifier of it on standard
// output, as grub-mkpasswd-pbkdf2 makes it. The password goes to that tool through
// its standard input only, never through arguments or the environment, and is
// wiped once it has been read back. A password the lock in PROGRAM would take is
// refused: GRUB's verifier sits unencrypted in /boot and is far cheaper to guess
// than the lock's (PBKDF2 needs no memory), so sharing the password would give
// the lock's away. tgwguard-bootmenu runs it.
// Exit status: 0 printed, 1 refused (empty, typed differently, the lock's password,
// a character GRUB's keyboard cannot type), 3 the tool or the program file failed,
// 4 standard input is no terminal, 64 usage.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/crypto.h"
#include "platform/own_file.h"
#include "store/password_store.h"
#include "store/verifier.h"

extern char** environ;

namespace {

constexpr int kPrinted = 0;
constexpr int kRefused = 1;
constexpr int kFailed = 3;
constexpr int kNoTerminal = 4;
constexpr int kUsage = 64;

constexpr const char* kName = "tgwguard-menu-password";
// GRUB reads at most this many characters at its password prompt.
constexpr std::size_t kMaxPassword = 1023;

struct Secret {
  char text[kMaxPassword + 2] = {};
  std::size_t length = 0;
  ~Secret() { platform::Wipe(text, sizeof text); }
  std::string_view View() const { return {text, length}; }
};

struct termios saved_modes;
volatile sig_atomic_t modes_changed = 0;

void RestoreModes() {
  if (modes_changed != 0) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_modes);
  modes_changed = 0;
}

// A signal while echo is off gives the terminal its echo back first.
void OnSignal(int signal) {
  RestoreModes();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// One line from the terminal with echo off; false at the end of input or when the
// line is longer than GRUB would read.
bool AskLine(const char* prompt, Secret& secret) {
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  struct termios quiet = saved_modes;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  quiet.c_lflag |= ICANON;
  modes_changed = 1;
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  secret.length = 0;
  bool ended = false;
  char c = 0;
  while (true) {
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended = true;
      break;
    }
    if (c == '\n' || c == '\r') break;
    if (secret.length < sizeof secret.text - 1) secret.text[secret.length++] = c;
  }
  c = 0;
  RestoreModes();
  std::fputs("\n", stderr);
  return !ended && secret.length <= kMaxPassword;
}

// GRUB's own keyboard at boot knows a US layout of printable ASCII only.
bool TypableAtBoot(std::string_view password) {
  for (char c : password) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  }
  return true;
}

// Refused where the lock in `program` takes it; a program that holds no password
// has none to share.
int CheckNotLockPassword(const char* program, std::string_view password) {
  platform::FilePath path;
  if (std::strlen(program) >= sizeof path.text) return kFailed;
  std::strcpy(path.text, program);
  store::Verifier verifier;
  store::LoadedRecord loaded;
  const store::StoreResult result = store::LoadPassword(path, verifier, loaded);
  if (result.status == store::StoreStatus::kFileError && result.error.code == ENOENT) return kPrinted;
  if (result.status != store::StoreStatus::kOk) {
    std::fprintf(stderr, "%s: could not read the lock's password record in %s, so the boot-menu "
                         "password cannot be checked against it\n", kName, program);
    return kFailed;
  }
  if (verifier.length == 0) return kPrinted;
  switch (store::CheckPassword(password, verifier.View())) {
    case store::Check::kDiffers:
      return kPrinted;
    case store::Check::kMatches:
      std::fprintf(stderr,
                   "%s: refused: this is the lock's password (letter case aside). GRUB keeps its\n"
                   "verifier in /boot, readable from the disk, and it is far cheaper to guess than\n"
                   "the lock's: sharing the password would give the lock's away.\n"
                   "Choose another one.\n", kName);
      return kRefused;
    case store::Check::kCouldNotRun:
    case store::Check::kNeverHere:
      break;
  }
  // Not compared is not refused, nor let through: the owner is told why.
  std::fprintf(stderr, "%s: could not compare with the lock's password: not enough memory\n", kName);
  return kFailed;
}

// Runs grub-mkpasswd-pbkdf2 with the password typed twice on its standard input
// and copies the verifier from what it prints into `out`.
int MakeGrubVerifier(std::string_view password, char (&out)[512]) {
  int to_tool[2];
  int from_tool[2];
  if (::pipe2(to_tool, O_CLOEXEC) != 0 || ::pipe2(from_tool, O_CLOEXEC) != 0) return kFailed;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_tool[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_tool[1], STDOUT_FILENO);
  char tool_name[] = "grub-mkpasswd-pbkdf2";
  char* arguments[] = {tool_name, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, tool_name, &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_tool[0]);
  ::close(from_tool[1]);
  if (spawned != 0) {
    ::close(to_tool[1]);
    ::close(from_tool[0]);
    std::fprintf(stderr, "%s: could not run grub-mkpasswd-pbkdf2: %s\n", kName, std::strerror(spawned));
    return kFailed;
  }
  // The tool asks twice; a tool that ended early only closes the pipe.
  std::signal(SIGPIPE, SIG_IGN);
  bool written = true;
  for (int copy = 0; copy < 2 && written; ++copy) {
    written = ::write(to_tool[1], password.data(), password.size()) == static_cast<ssize_t>(password.size()) &&
              ::write(to_tool[1], "\n", 1) == 1;
  }
  ::close(to_tool[1]);
  char output[4096] = {};
  std::size_t length = 0;
  while (length < sizeof output - 1) {
    const ssize_t got = ::read(from_tool[0], output + length, sizeof output - 1 - length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  ::close(from_tool[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const char* start = std::strstr(output, "grub.pbkdf2.");
  std::size_t verifier_length = 0;
  while (start != nullptr && (std::isalnum(static_cast<unsigned char>(start[verifier_length])) != 0 ||
                              start[verifier_length] == '.')) {
    ++verifier_length;
  }
  if (!written || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || start == nullptr ||
      verifier_length >= sizeof out) {
    std::fprintf(stderr, "%s: grub-mkpasswd-pbkdf2 made no verifier\n", kName);
    return kFailed;
  }
  std::memcpy(out, start, verifier_length);
  out[verifier_length] = '\0';
  return kPrinted;
}

int AskAndPrint(const char* program) {
  Secret first;
  Secret again;
  if (!AskLine("Boot menu password: ", first) || !AskLine("Boot menu password again: ", again)) {
    std::fprintf(stderr, "%s: refused: no password was read (at most %zu characters)\n", kName, kMaxPassword);
    return kRefused;
  }
  if (first.View() != again.View()) {
    std::fprintf(stderr, "%s: refused: the two passwords were not the same\n", kName);
    return kRefused;
  }
  if (first.length == 0) {
    std::fprintf(stderr, "%s: refused: the password is empty\n", kName);
    return kRefused;
  }
  if (!TypableAtBoot(first.View())) {
    std::fprintf(stderr, "%s: refused: GRUB's keyboard types only the printable ASCII characters "
                         "of a US layout\n", kName);
    return kRefused;
  }
  if (const int status = CheckNotLockPassword(program, first.View()); status != kPrinted) return status;
  char verifier[512];
  if (const int status = MakeGrubVerifier(first.View(), verifier); status != kPrinted) return status;
  std::printf("%s\n", verifier);
  return std::fflush(stdout) == 0 ? kPrinted : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PROGRAM\n", kName);
    return kUsage;
  }
  if (::tcgetattr(STDIN_FILENO, &saved_modes) != 0) {
    std::fprintf(stderr, "%s: the password is typed on a terminal: standard input is none\n", kName);
    return kNoTerminal;
  }
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal, OnSignal);
  // Stopped with echo off, the shell would show the rest of what is typed.
  std::signal(SIGTSTP, SIG_IGN);
  const int status = AskAndPrint(argv[1]);
  RestoreModes();
  return status;
}
