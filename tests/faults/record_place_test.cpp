// Saves that must not write where the record is not: the program file replaced while
// a flow waits for its passwords (as an upgrade does), and a file whose marker is
// damaged. Either way the program ends without a success text and the file on disk
// is byte for byte what it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "tests/faults/sessions.h"

namespace faults {
namespace {

constexpr std::string_view kOldPassword = "Old-Secret1";
constexpr std::string_view kNewPassword = "new-Secret2";

std::string Entry(std::string_view password) { return std::string(password) + "\r"; }

PtyLaunch Program(const std::string& path, std::vector<std::string> arguments = {}) {
  PtyLaunch launch;
  launch.command = {path};
  launch.command.insert(launch.command.end(), arguments.begin(), arguments.end());
  return launch;
}

// A build whose record lies elsewhere: the same bytes behind a page of others.
std::string ShiftedProgram(const std::string& bytes) { return std::string(4096, '\x90') + bytes; }

// Puts `bytes` in place of the file at `path` the way an upgrade does: a new file
// renamed over it.
void ReplaceFile(const std::string& path, const std::string& bytes) {
  const std::string next = path + ".next";
  ASSERT_TRUE(WriteWholeFile(next, bytes));
  ASSERT_EQ(chmod(next.c_str(), 0755), 0);
  ASSERT_EQ(rename(next.c_str(), path.c_str()), 0);
}

struct ReplacedCase {
  const char* name;
  bool with_password;
  std::vector<std::string> arguments;
  std::string_view prompt;
  std::string keys;
  std::string_view success_text;
};

TEST(RecordPlace, AProgramReplacedDuringAFlowIsNeverWritten) {
  ProgramCopy with_password;
  const SessionResult setup = SetFirstPassword(with_password.Path(), kOldPassword);
  ASSERT_TRUE(setup.ending && setup.ending->ShellStatus() == 0) << setup.problem << setup.transcript;

  const ReplacedCase cases[] = {
      {"first setup", false, {}, kFirstSetupPrompt, Entry(kNewPassword) + Entry(kNewPassword),
       "Remember your password!"},
      {"password change", true, {"/RESET"}, kChangePrompt,
       Entry(kOldPassword) + Entry(kNewPassword) + Entry(kNewPassword), "Remember your NEW password!"},
  };
  for (const ReplacedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramCopy copy(CopyOptions::Holding(c.with_password ? with_password.State().bytes : std::string_view{}));
    const std::string replacement = ShiftedProgram(copy.State().bytes);
    PtyProgram child(Program(copy.Path(), c.arguments));
    ASSERT_TRUE(child.WaitForText(c.prompt)) << child.Transcript();
    ReplaceFile(copy.Path(), replacement);
    child.Type(c.keys);
    const std::optional<Ending> ending = child.WaitForEnd(120s);
    ASSERT_TRUE(ending) << child.Transcript();
    EXPECT_EQ(ending->ShellStatus(), 3) << child.Transcript();
    const std::string shown = VisibleText(child.Output());
    EXPECT_EQ(shown.find(VisibleText(c.success_text)), std::string::npos) << child.Transcript();
    EXPECT_NE(shown.find(VisibleText("Error. Could not")), std::string::npos) << child.Transcript();
    EXPECT_TRUE(copy.State().bytes == replacement) << "the replacement was written into";
    EXPECT_TRUE(copy.Strays().empty());
  }
}

struct DamageCase {
  const char* name;
  std::uint8_t marker[4];
};

TEST(RecordPlace, ADamagedMarkerIsAMissingKeyAndNothingIsWritten) {
  const DamageCase cases[] = {
      // Zero bytes are also in the file's header, where the record would then seem to be.
      {"zeroed", {0x00, 0x00, 0x00, 0x00}},
      {"first byte off by one", {0x95, 0x97, 0x98, 0x99}},
      {"last byte cleared", {0x96, 0x97, 0x98, 0x00}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = BuiltProgram();
    const std::size_t record = testing_support::RecordOffset(bytes);
    ASSERT_NE(record, std::string::npos);
    for (std::size_t i = 0; i < 4; ++i) bytes[record - 4 + i] = static_cast<char>(c.marker[i]);
    ProgramCopy copy(CopyOptions::Holding(bytes));
    PtyProgram child(Program(copy.Path()));
    // A program that takes other bytes for its record asks for a first password:
    // give it one, to see where it would write.
    if (child.WaitForText(kFirstSetupPrompt, 10s)) child.Type(Entry(kNewPassword) + Entry(kNewPassword));
    const std::optional<Ending> ending = child.WaitForEnd(60s);
    ASSERT_TRUE(ending) << child.Transcript();
    EXPECT_EQ(ending->ShellStatus(), 2) << child.Transcript();
    EXPECT_NE(VisibleText(child.Output()).find(VisibleText("Error. Could not find key!")), std::string::npos)
        << child.Transcript();
    EXPECT_TRUE(copy.State().bytes == bytes) << "the damaged file was written into";
  }
}

}  // namespace
}  // namespace faults
