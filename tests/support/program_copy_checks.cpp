// What a test asks of a program copy: a failed load fails the test.
#include <gtest/gtest.h>

#include "store/password_store.h"
#include "tests/support/program_copy.h"

namespace testing_support {

store::Verifier ProgramCopy::Stored() const {
  store::Verifier verifier;
  store::LoadedRecord loaded;
  EXPECT_EQ(store::LoadPassword(File(), verifier, loaded).status, store::StoreStatus::kOk);
  return verifier;
}

}  // namespace testing_support
