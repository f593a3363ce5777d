// The records of a console's own settings in root's run directory: written whole,
// root's alone, read back, forgotten, and never followed through a link.
#include "platform/linux/kept_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// The closing slash lets a record's bare name be appended to give its full path.
constexpr char kRun[] = "/run/tgwguard/";

class KeptRecord : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the run directory is root's";
    // The process id keeps two runs of this test at the same time from using each other's record.
    name_ = "kept-record-test-" + std::to_string(::getpid());
  }
  // Runs even when a test stopped at a failed ASSERT. The results are ignored, because a record
  // already forgotten or a target never made is no error here.
  void TearDown() override {
    ::unlink((kRun + name_).c_str());
    ::unlink(target_.c_str());
  }
  std::string name_;
  std::string target_ = kRun + ("kept-record-test-target-" + std::to_string(::getpid()));
};

TEST_F(KeptRecord, IsReadBackAsWrittenAndGoesWhenForgotten) {
  platform::SaveKeptRecord(name_.c_str(), "3 2\n");
  struct stat status {};
  ASSERT_EQ(::stat((kRun + name_).c_str(), &status), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  char text[32] = "junk";
  ASSERT_TRUE(platform::ReadKeptRecord(name_.c_str(), text, sizeof text));
  EXPECT_STREQ(text, "3 2\n");
  EXPECT_TRUE(platform::IsRecordKept(name_.c_str()));
  // A shorter record replaces the longer one whole.
  platform::SaveKeptRecord(name_.c_str(), "1\n");
  // The buffer still holds "3 2\n", so reading "1\n" shows that neither the file nor the buffer
  // keeps a tail of the longer record.
  ASSERT_TRUE(platform::ReadKeptRecord(name_.c_str(), text, sizeof text));
  EXPECT_STREQ(text, "1\n");
  platform::ForgetKeptRecord(name_.c_str());
  EXPECT_FALSE(platform::IsRecordKept(name_.c_str()));
  EXPECT_FALSE(platform::ReadKeptRecord(name_.c_str(), text, sizeof text));
}

TEST_F(KeptRecord, ReadsAtMostItsCapacityEndedAndAnEmptyOneAsEmpty) {
  platform::SaveKeptRecord(name_.c_str(), "utf-8 and more\n");
  // Room for five characters and the terminator, so "utf-8 and more\n" is cut to "utf-8" and the
  // read still succeeds.
  char text[6] = "junk";
  ASSERT_TRUE(platform::ReadKeptRecord(name_.c_str(), text, sizeof text));
  EXPECT_STREQ(text, "utf-8");
  platform::SaveKeptRecord(name_.c_str(), "");
  ASSERT_TRUE(platform::ReadKeptRecord(name_.c_str(), text, sizeof text));
  EXPECT_STREQ(text, "");
}

TEST_F(KeptRecord, ALinkUnderItsNameIsNeitherReadNorWrittenThroughButCountsAsKept) {
  std::FILE* target = std::fopen(target_.c_str(), "w");
  ASSERT_NE(target, nullptr);
  std::fputs("3 0\n", target);
  std::fclose(target);
  ASSERT_EQ(::symlink(target_.c_str(), (kRun + name_).c_str()), 0);
  char text[32] = {};
  EXPECT_FALSE(platform::ReadKeptRecord(name_.c_str(), text, sizeof text));
  // Only the target's content is checked afterwards: it must still be "3 0\n", whatever becomes of
  // the link itself.
  platform::SaveKeptRecord(name_.c_str(), "1 7\n");
  target = std::fopen(target_.c_str(), "r");
  ASSERT_NE(target, nullptr);
  ASSERT_NE(std::fgets(text, sizeof text, target), nullptr);
  std::fclose(target);
  EXPECT_STREQ(text, "3 0\n");
  EXPECT_TRUE(platform::IsRecordKept(name_.c_str()));
  platform::ForgetKeptRecord(name_.c_str());
  EXPECT_FALSE(platform::IsRecordKept(name_.c_str()));
}

}  // namespace
