// What the program sends to the log sockets a test holds (private_mounts.h).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace faults {

// A test whose program runs in mounts of the test's own, with a small /run and
// the system log's socket (/dev/log) held by the test in log_. A test that
// derives calls SetUp first and stops where it skipped or failed.
class LogHeldTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  int log_ = -1;
};

// Waits (with a deadline) until `count` datagrams have come to `socket`, and takes
// those that did and any more already there.
std::vector<std::string> TakeDatagrams(int socket, std::size_t count);

// Fills the queue of the datagram socket at `path` until the kernel takes no more;
// the number of datagrams it took.
int FillQueue(const char* path);

// The first 3 bytes in a row of any of `typed` that `text` holds; empty: none.
std::string TypedPieceIn(std::string_view text, std::initializer_list<std::string_view> typed);

// The terminal on the process's standard input as the log names it (pts/3).
std::string ConsoleOf(pid_t pid);

}  // namespace faults
