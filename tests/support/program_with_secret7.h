// One program with "Secret7" set, shared by the cases of a suite that leave it as it
// is: setting the password runs the program's own hash, so a suite does it once.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/program_copy.h"

namespace testing_support {

class ProgramWithSecret7Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    with_password_ = std::make_unique<ProgramCopy>();
    ASSERT_TRUE(with_password_->SetPassword("Secret7"));
  }
  static void TearDownTestSuite() { with_password_.reset(); }

  static inline std::unique_ptr<ProgramCopy> with_password_;
};

}  // namespace testing_support
