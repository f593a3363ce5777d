// Finding the running program's own file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/own_file.h"
#include "tests/store/store_scratch.h"

namespace {

// Environment variable that tells the copy to delete its own file. Without this switch the first
// run would delete the test program itself.
constexpr const char* kRemoveSelf = "STORE_TEST_REMOVE_OWN_FILE";

TEST(OwnExecutablePath, NamesTheRunningFile) {
  platform::FilePath path;
  platform::FileError error;
  ASSERT_TRUE(platform::OwnExecutablePath(path, error));
  EXPECT_EQ(path.text[0], '/');
  struct stat named {};
  struct stat running {};
  ASSERT_EQ(stat(path.text, &named), 0);
  ASSERT_EQ(stat("/proc/self/exe", &running), 0);
  // Inode and device together identify a file, so the path may be spelled differently from the
  // kernel's link and still pass.
  EXPECT_EQ(named.st_ino, running.st_ino);
  EXPECT_EQ(named.st_dev, running.st_dev);
}

// Run twice: here, and in a copy of this test program that removes its own file.
TEST(OwnExecutablePath, RefusesAFileRemovedUnderUs) {
  platform::FilePath path;
  platform::FileError error;
  ASSERT_TRUE(platform::OwnExecutablePath(path, error));
  if (std::getenv(kRemoveSelf) != nullptr) {
    ASSERT_EQ(unlink(path.text), 0);
    // `path` still holds the good answer from the first call, so finding it empty shows that a
    // failure clears it.
    EXPECT_FALSE(platform::OwnExecutablePath(path, error));
    EXPECT_EQ(path.text[0], '\0');
    EXPECT_NE(error.code, 0);
    return;
  }
  store_testing::ScratchDirectory directory;
  const std::string copy = directory.File("copy");
  std::filesystem::copy_file(path.text, copy);
  chmod(copy.c_str(), 0755);
  // The assignment in front sets the variable for this one command, and the filter keeps the copy
  // to this test.
  const std::string command =
      std::string(kRemoveSelf) + "=1 '" + copy +
      "' --gtest_filter=OwnExecutablePath.RefusesAFileRemovedUnderUs >/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  // Exit status 0 would also come from a filter that matched no test; the missing file proves that
  // the branch above ran.
  EXPECT_FALSE(std::filesystem::exists(copy)) << "the copy did not run the check";
}

}  // namespace
