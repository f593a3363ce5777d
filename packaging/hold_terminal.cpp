// tgwguard-hold-terminal TERMINAL: keeps TERMINAL open, with echo off, until it is
// ended by a signal. The until-unlocked loop runs it beside the lock on a virtual
// console. The console's driver resets its modes (echo on) whenever its last user
// closes it: with nobody holding it between two runs of the lock, a key typed just
// after the next run opened it would be shown before anything could turn echo off.
//
// The secure attention key kills every process that has the console open, or has
// it as its controlling terminal; this one must outlive it (that key ends only the
// lock). So it does not keep the console in its table of descriptors: it opens it,
// sends the descriptor to a socket of its own and closes it there. The message
// that is never received keeps the console open for as long as the socket lives,
// which is as long as this process.
// Exit status: 1 the terminal could not be held, 64 usage; else ended by a signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kNotHeld = 1;
constexpr int kUsage = 64;

constexpr const char* kName = "tgwguard-hold-terminal";

int Fail(const char* what, const char* terminal) {
  std::fprintf(stderr, "%s: could not %s %s: %s\n", kName, what, terminal, std::strerror(errno));
  return kNotHeld;
}

// Queues the descriptor as a message on the socket, never to be received.
bool Park(int socket, int descriptor) {
  char space[CMSG_SPACE(sizeof descriptor)] = {};
  char byte = 0;
  iovec data{&byte, sizeof byte};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = space;
  message.msg_controllen = sizeof space;
  cmsghdr* rights = CMSG_FIRSTHDR(&message);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof descriptor);
  std::memcpy(CMSG_DATA(rights), &descriptor, sizeof descriptor);
  return sendmsg(socket, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof byte);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s TERMINAL\n", kName);
    return kUsage;
  }
  const char* terminal = argv[1];
  int descriptor = open(terminal, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return Fail("open", terminal);
  termios modes{};
  if (tcgetattr(descriptor, &modes) != 0) return Fail("read the modes of", terminal);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  if (tcsetattr(descriptor, TCSANOW, &modes) != 0) return Fail("turn off echo on", terminal);
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return Fail("hold", terminal);
  if (!Park(sockets[0], descriptor)) return Fail("hold", terminal);
  close(descriptor);
  for (;;) pause();
}
