// The agent's reading of systemd's request files: the [Ask] section's socket, asker,
// time and Id taken, everything else skipped, and a file that names no usable
// socket or holds a time or asker that cannot be read not a request at all.
#include "packaging/agent/ask_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* name;
  std::string text;
  bool request;
  const char* socket;
  const char* id;
  pid_t pid;
  std::uint64_t not_after;
};

TEST(AskFile, TakesTheAskSectionAndSkipsTheRest) {
  const std::string overlong_socket = "/run/" + std::string(110, 's');
  const Case cases[] = {
      {"as systemd writes it",
       "[Ask]\nPID=181\nSocket=/run/systemd/ask-password/sck.50ea\nAcceptCached=1\nEcho=0\nNotAfter=0\n"
       "Message=Please enter passphrase for disk (root)!\nIcon=drive-harddisk\nId=cryptsetup:/dev/block/8:3\n",
       true, "/run/systemd/ask-password/sck.50ea", "cryptsetup:/dev/block/8:3", 181, 0},
      {"unknown keys, comments, blanks around '=' and a line end of \\r\\n",
       "# made by hand\r\n[Ask]\r\nFuture=1\r\n Socket = /run/s \r\nNotAfter=123456789\r\n", true, "/run/s", "", 0,
       123456789},
      {"keys of another section", "[Other]\nSocket=/run/other\nId=other\n[Ask]\nSocket=/run/s\n", true, "/run/s", "",
       0, 0},
      {"no socket", "[Ask]\nPID=1\nId=x\n", false, "", "", 0, 0},
      {"a socket outside the [Ask] section", "Socket=/run/s\n", false, "", "", 0, 0},
      {"a relative socket", "[Ask]\nSocket=run/s\n", false, "", "", 0, 0},
      {"a socket too long for an address", "[Ask]\nSocket=" + overlong_socket + "\n", false, "", "", 0, 0},
      {"a time that is no number", "[Ask]\nSocket=/run/s\nNotAfter=soon\n", false, "", "", 0, 0},
      {"a time past 64 bits", "[Ask]\nSocket=/run/s\nNotAfter=18446744073709551616\n", false, "", "", 0, 0},
      {"a negative asker", "[Ask]\nSocket=/run/s\nPID=-1\n", false, "", "", 0, 0},
      {"an Id too long to keep, asked without it", "[Ask]\nSocket=/run/s\nId=" + std::string(300, 'i') + "\n", true,
       "/run/s", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    agent::AskRequest request;
    ASSERT_EQ(agent::ParseAskFile(c.text, request), c.request);
    if (!c.request) continue;
    EXPECT_STREQ(request.socket, c.socket);
    EXPECT_EQ(request.Id(), c.id);
    EXPECT_EQ(request.pid, c.pid);
    EXPECT_EQ(request.not_after, c.not_after);
  }
}

}  // namespace
