// What the portable hash in place of the system's (portable_hash_crypto.cpp) lets a
// test see of it.
#pragma once

namespace testing_support {

// How often the hash's memory has been lent so far: a password check takes it
// once, as its hash begins.
int HashMemoryLendings();

}  // namespace testing_support
