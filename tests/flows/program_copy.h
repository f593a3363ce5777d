// A private copy of the built program, for flows that read and rewrite the
// record in their own file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/own_file.h"
#include "store/password_store.h"
#include "store/verifier.h"

namespace testing_support {

class ProgramCopy {
 public:
  ProgramCopy() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tgwguard-flow-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "no temporary directory";
      return;
    }
    directory_ = pattern;
    const std::filesystem::path file = directory_ / "tgwguard";
    std::filesystem::copy_file(TGW_BINARY, file);
    std::strncpy(path.text, file.c_str(), sizeof path.text - 1);
  }
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;
  ~ProgramCopy() {
    std::error_code ignored;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
  }

  std::vector<std::uint8_t> Bytes() const {
    std::ifstream in(path.text, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Stores a password the way the flows do: a load for the record's place, then the save.
  void SetPassword(std::string_view password) const {
    store::Verifier verifier;
    ASSERT_EQ(store::LoadPassword(path, verifier).status, store::StoreStatus::kOk);
    ASSERT_TRUE(store::MakeVerifier(password, verifier));
    ASSERT_EQ(store::SavePassword(path, verifier).status, store::StoreStatus::kOk);
  }

  // The verifier the record holds now (empty when no password is set).
  store::Verifier Stored() const {
    store::Verifier verifier;
    EXPECT_EQ(store::LoadPassword(path, verifier).status, store::StoreStatus::kOk);
    return verifier;
  }

  platform::FilePath path;

 private:
  std::filesystem::path directory_;
};

}  // namespace testing_support
