// A private copy of the built program, for flows that read and rewrite the
// record in their own file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/own_file.h"
#include "store/password_store.h"
#include "store/verifier.h"
#include "tests/support/program_file.h"

namespace testing_support {

class ProgramCopy {
 public:
  ProgramCopy() {
    if (directory_.Path().empty()) {
      ADD_FAILURE() << "no temporary directory";
      return;
    }
    const std::string file = directory_.File("tgwguard");
    CopyBuiltProgram(file);
    path = PathOf(file);
  }
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;

  std::vector<std::uint8_t> Bytes() const { return ReadFileBytes(path.text); }

  // Stores a password the way the flows do: a load for the record's place, then the save.
  void SetPassword(std::string_view password) const {
    store::Verifier verifier;
    store::LoadedRecord loaded;
    ASSERT_EQ(store::LoadPassword(path, verifier, loaded).status, store::StoreStatus::kOk);
    ASSERT_TRUE(store::MakeVerifier(password, verifier));
    ASSERT_EQ(store::SavePassword(path, loaded, verifier).status, store::StoreStatus::kOk);
  }

  // The verifier the record holds now (empty when no password is set).
  store::Verifier Stored() const {
    store::Verifier verifier;
    store::LoadedRecord loaded;
    EXPECT_EQ(store::LoadPassword(path, verifier, loaded).status, store::StoreStatus::kOk);
    return verifier;
  }

  platform::FilePath path;

 private:
  TemporaryDirectory directory_{"tgwguard-flow-"};
};

}  // namespace testing_support
