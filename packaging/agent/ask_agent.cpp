// tgwguard-ask-agent LOCK: the lock as a password agent of systemd, for volumes a
// systemd initramfs (or systemd-cryptsetup after boot) opens. It watches the ask
// directory with inotify, and for each request shows the lock LOCK on the boot
// console; the lock's right entry, as the bytes its verifier compares (the bytes
// the volume's key slot holds), is the answer, sent as one datagram ('+' and the
// bytes) to the request's socket. The lock checks every entry itself: a wrong one
// is counted and never sent, and four halt the lock for good.
//
// So a new request with the Id of one already answered, from the same asker (which
// tries again in the same process), means the volume refused an entry the lock
// took (its key slot was changed behind the lock's back). That is told in one
// line on the console and left to the system's own agent
// (systemd-tty-ask-password-agent), which asks that Id from then on; it is not
// counted as a wrong entry. The same goes for a lock that cannot be started or
// cannot check (no lock, no record).
//
// One password per boot: an answered volume is marked under the run directory, as
// the initramfs-tools prompt marks it, so that the logins' lock lets the logins in
// (unless the owner asked for both); a refusal takes the mark away.
//
// Requests whose NotAfter= has passed, whose asker is gone or whose socket this
// process may not write are skipped; a shown lock is ended when its request goes.
// TGW_CONSOLE names the console instead of the kernel's, TGW_SYSTEM_AGENT the
// system's agent and TGW_STATE_DIR the run directory. Exit status: 1 the directory
// cannot be watched, 64 usage.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "packaging/agent/ask_file.h"
#include "packaging/agent/known_requests.h"
#include "packaging/agent/lock_prompt.h"

namespace {

constexpr const char* kName = "tgwguard-ask-agent";
constexpr const char* kAskDirectory = "/run/systemd/ask-password";
constexpr const char* kConsoleList = "/sys/class/tty/console/active";
constexpr const char* kSystemAgent = "systemd-tty-ask-password-agent";
constexpr const char* kStateDirectory = "/run/tgwguard";
constexpr int kUnwatched = 1;
constexpr int kUsage = 64;
// Between two starts of a lock that ended without an entry, as at the other boot prompt.
constexpr unsigned kRestartPauseSeconds = 1;

struct Agent {
  agent::LockSetup lock{};
  const char* system_agent = kSystemAgent;
  int events = -1;
  int directory = -1;
  agent::KnownRequests known;
  bool no_lock = false;  // the lock could not take an entry: the system's agent asks all
  const char* state = kStateDirectory;
};

// The mark of a volume the lock opened: "disk-passed." and its Id, with what a file
// name cannot hold made '_'.
void MarkPath(const Agent& agent, std::string_view id, char* path, std::size_t room) {
  char name[200];
  std::size_t length = 0;
  for (const char c : id) {
    if (length + 1 >= sizeof name) break;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == ':';
    name[length++] = plain ? c : '_';
  }
  name[length] = '\0';
  std::snprintf(path, room, "%s/disk-passed.%s", agent.state, length > 0 ? name : "volume");
}

void Mark(const Agent& agent, std::string_view id, bool passed) {
  char path[512];
  MarkPath(agent, id, path, sizeof path);
  if (!passed) {
    ::unlink(path);
    return;
  }
  ::mkdir(agent.state, 0700);
  const int mark = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (mark >= 0) ::close(mark);
}

// The boot console: the last the kernel names; tty0, the one in front, is tty1 at boot.
void FindConsole(char* console, std::size_t room) {
  if (const char* named = std::getenv("TGW_CONSOLE"); named != nullptr && *named != '\0') {
    std::snprintf(console, room, "%s", named);
    return;
  }
  char active[256] = {};
  if (FILE* list = std::fopen(kConsoleList, "re")) {
    if (std::fgets(active, sizeof active, list) == nullptr) active[0] = '\0';
    std::fclose(list);
  }
  active[std::strcspn(active, "\n")] = '\0';
  const char* last = std::strrchr(active, ' ');
  last = last != nullptr ? last + 1 : active;
  if (*last == '\0' || std::strcmp(last, "tty0") == 0) last = "tty1";
  std::snprintf(console, room, "/dev/%s", last);
}

// One line on the console, below what the lock left (it clears its screen).
void Tell(const Agent& agent, const char* what) {
  char line[512];
  const int length = std::snprintf(line, sizeof line, "\r\ntgwguard: %s; the system's prompt asks.\r\n", what);
  const int console = ::open(agent.lock.console, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (console >= 0) {
    // A console that takes nothing leaves the log's line.
    (void)!::write(console, line, static_cast<std::size_t>(length));
    ::close(console);
  }
  std::fprintf(stderr, "%s: %s\n", kName, what);
}

// The system's own agent answers what is pending now, on the same console.
void SystemPrompt(const Agent& agent) {
  char console_option[300];
  std::snprintf(console_option, sizeof console_option, "--console=%s", agent.lock.console);
  const pid_t child = ::fork();
  if (child == 0) {
    // The console taken as this session's terminal, as the lock takes it: systemd's
    // agent waits for a console that another session holds.
    ::setsid();
    const int terminal = ::open(agent.lock.console, O_RDWR | O_NOCTTY);
    if (terminal >= 0) {
      ::ioctl(terminal, TIOCSCTTY, 1);
      ::dup2(terminal, STDIN_FILENO);
      ::dup2(terminal, STDOUT_FILENO);
    }
    char* const arguments[] = {const_cast<char*>(agent.system_agent), const_cast<char*>("--query"),
                               console_option, nullptr};
    ::execvp(agent.system_agent, arguments);
    std::fprintf(stderr, "%s: could not start %s: %s\n", kName, agent.system_agent, std::strerror(errno));
    ::_exit(127);
  }
  int status = 0;
  while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

void Answer(Agent& agent, const char* name, const agent::AskRequest& request) {
  if (agent.no_lock || agent.known.Refused(request.Id())) {
    SystemPrompt(agent);
    return;
  }
  if (agent.known.Answered(request.Id(), request.pid)) {
    char what[400];
    std::snprintf(what, sizeof what, "%s refused the lock's password", request.id);
    Tell(agent, what);
    agent.known.NoteRefused(request.Id());
    Mark(agent, request.Id(), false);
    SystemPrompt(agent);
    return;
  }
  for (;;) {
    agent::KeyBytes key;
    switch (agent::RunLockFor(agent.lock, agent.events, agent.directory, name, request, key)) {
      case agent::PromptEnd::kEntry:
        // Marked before the answer: the volume opens, and the boot goes on to the
        // logins' lock, only after it.
        Mark(agent, request.Id(), true);
        if (agent::SendAnswer(request, key.View())) {
          agent.known.NoteAnswered(request.Id(), request.pid);
        } else {
          std::fprintf(stderr, "%s: could not answer %s: %s\n", kName, request.socket, std::strerror(errno));
          Mark(agent, request.Id(), false);
        }
        return;
      case agent::PromptEnd::kWithdrawn:
        std::fprintf(stderr, "%s: %s went away before the lock had an entry\n", kName, name);
        return;
      case agent::PromptEnd::kNoLock:
        agent.no_lock = true;
        Tell(agent, "the lock cannot take the password here");
        SystemPrompt(agent);
        return;
      case agent::PromptEnd::kNoEntry:
        std::fprintf(stderr, "%s: the lock ended without an entry; starting it again\n", kName);
        ::sleep(kRestartPauseSeconds);
        if (agent::WhyNotAsked(request) != nullptr ||
            ::faccessat(agent.directory, name, F_OK, AT_SYMLINK_NOFOLLOW) != 0) {
          return;
        }
        break;
    }
  }
}

// Answers each request not seen before; true when there was one.
bool AnswerNewRequests(Agent& agent) {
  const int listing = ::dup(agent.directory);
  DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (entries == nullptr) {
    if (listing >= 0) ::close(listing);
    return false;
  }
  ::rewinddir(entries);
  bool any = false;
  while (const dirent* entry = ::readdir(entries)) {
    if (std::strncmp(entry->d_name, "ask.", 4) != 0 || agent.known.Seen(entry->d_name)) continue;
    struct stat kind {};
    if (::fstatat(agent.directory, entry->d_name, &kind, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(kind.st_mode)) {
      continue;
    }
    agent.known.NoteSeen(entry->d_name);
    any = true;
    agent::AskRequest request;
    if (!agent::ReadAskFile(agent.directory, entry->d_name, request)) {
      std::fprintf(stderr, "%s: %s is not a request\n", kName, entry->d_name);
    } else if (const char* why = agent::WhyNotAsked(request)) {
      std::fprintf(stderr, "%s: %s not asked: %s\n", kName, entry->d_name, why);
    } else {
      Answer(agent, entry->d_name, request);
    }
  }
  ::closedir(entries);
  return any;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] != '/') {
    std::fprintf(stderr, "usage: %s LOCK\n", kName);
    return kUsage;
  }
  static char console[256];
  FindConsole(console, sizeof console);
  Agent agent;
  agent.lock = {argv[1], console};
  if (const char* named = std::getenv("TGW_SYSTEM_AGENT"); named != nullptr && *named != '\0') {
    agent.system_agent = named;
  }
  if (const char* named = std::getenv("TGW_STATE_DIR"); named != nullptr && *named != '\0') agent.state = named;
  // As systemd makes them, should the agent be first; what it makes itself is root's.
  ::mkdir("/run/systemd", 0755);
  ::mkdir(kAskDirectory, 0755);
  ::umask(077);
  agent.events = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  agent.directory = ::open(kAskDirectory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (agent.events < 0 || agent.directory < 0 ||
      ::inotify_add_watch(agent.events, kAskDirectory, IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM) < 0) {
    std::fprintf(stderr, "%s: could not watch %s: %s\n", kName, kAskDirectory, std::strerror(errno));
    return kUnwatched;
  }
  // Asleep in poll between requests: nothing runs while nothing is asked.
  for (;;) {
    if (AnswerNewRequests(agent)) continue;
    pollfd changed{agent.events, POLLIN, 0};
    if (::poll(&changed, 1, -1) < 0 && errno != EINTR) return kUnwatched;
    char drained[4096];
    while (::read(agent.events, drained, sizeof drained) > 0) {
    }
  }
}
