// The lock as the prompt of one request: started on the console in a session of
// its own, with the console as its terminal and TGWGUARD_KEY_FD naming the pipe
// its right entry goes to, as the bytes its verifier compares. The lock counts and
// halts as on any console; a wrong entry never leaves it. While it shows, the
// request is watched: when its file goes, its time passes or its asker ends, the
// lock is ended (SIGTERM, which it answers by giving the console back).
#pragma once

#include <cstddef>
#include <string_view>

#include "packaging/agent/ask_file.h"

namespace agent {

struct LockSetup {
  const char* program;  // the lock
  const char* console;  // the terminal it shows on
};

// The right entry's bytes, wiped when done with.
struct KeyBytes {
  char bytes[512] = {};
  std::size_t length = 0;
  std::string_view View() const { return {bytes, length}; }
  ~KeyBytes();
};

enum class PromptEnd {
  kEntry,      // the right entry is in the key
  kWithdrawn,  // the request went away first
  kNoEntry,    // the lock ended without one (killed, its terminal lost)
  kNoLock,     // the lock could not be started, or can take no entry
};

// `directory` is the ask directory and `name` the request's file in it; `events`
// is the inotify descriptor that tells the directory's files going away.
PromptEnd RunLockFor(const LockSetup& setup, int events, int directory, const char* name,
                     const AskRequest& request, KeyBytes& key);

}  // namespace agent
