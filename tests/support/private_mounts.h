// Mounts of the test process's own, which the programs it starts share and nothing
// outside it sees: a small, fillable /run with the test's own journal socket in
// it, and a /dev whose log socket is the test's. Entered before the test starts
// any thread (a process with threads cannot leave its mount namespace); needs
// root, and a kernel that gives namespaces.
#pragma once

#include <cstddef>
#include <string>

namespace testing_support {

// A mount namespace of this process's own, private from / down. False with `why`
// when the machine does not give one.
bool EnterPrivateMounts(std::string& why);

// A new, empty file system of `kib` KiB and `inodes` inodes over /run, in place of
// any mounted there before by this process.
bool MountSmallRun(std::size_t kib, std::size_t inodes, std::string& why);

// Takes every block /run has left, and with `inodes` every inode too; the number of
// files it made.
int FillRun(bool inodes = true);

// /dev made writable for this process alone (an overlay over it, its own
// pseudo-terminals and shared memory mounted again), with a datagram socket of
// the test's at /dev/log, where syslog(3) and its like write. After MountSmallRun:
// the overlay's folders are kept in that /run. The socket's descriptor
// (non-blocking), or -1 with `why`.
int CatchSystemLog(std::string& why);

// A datagram socket of the test's at the journal's own, /run/systemd/journal/socket.
// After MountSmallRun. The socket's descriptor (non-blocking), or -1 with `why`.
int CatchJournal(std::string& why);

}  // namespace testing_support
