// Starts that cannot go on: no record in the file the program runs from, and no
// terminal to draw on. Either way nothing is written.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

// Started through the dynamic loader, the running executable is the loader, which
// holds no marker. Both flows that read the record must say so.
class EndToEndWithoutMarker : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(EndToEndWithoutMarker, ReportsTheMissingKeyAndEndsWithTwo) {
  ProgramCopy copy;
  const std::string loader = InterpreterOf(copy.Path());
  ASSERT_FALSE(loader.empty()) << "the built program names no interpreter";
  const std::string program_before = copy.Bytes();
  const std::string loader_before = ReadWholeFile(loader);

  SessionOptions options = copy.Run(GetParam());
  options.command.insert(options.command.begin(), loader);
  TmuxSession session(options);
  ASSERT_EQ(session.Error(), "");
  ASSERT_TRUE(session.WaitForEnd()) << session.Capture().Describe();
  EXPECT_EQ(session.Status().exit_status, 2);
  const PaneCapture capture = session.Capture();
  EXPECT_EQ(capture.Text(1, 1, 26), "Error. Could not find key!") << capture.Describe();
  EXPECT_EQ(copy.Bytes(), program_before);
  EXPECT_EQ(ReadWholeFile(loader), loader_before);
}

INSTANTIATE_TEST_SUITE_P(Flows, EndToEndWithoutMarker,
                         testing::Values(std::vector<std::string>{}, std::vector<std::string>{"/RESET"}),
                         [](const auto& info) { return info.param.empty() ? "Lock" : "PasswordChange"; });

TEST(EndToEndWithoutTerminal, EndsWithFourAndAMessageOnStandardError) {
  ProgramCopy copy;
  const std::string before = copy.Bytes();
  const std::string out = copy.Directory() + "/out";
  const std::string err = copy.Directory() + "/err";
  EXPECT_EQ(RunWithoutTerminal({copy.Path()}, out, err), 4);
  EXPECT_EQ(ReadWholeFile(out), "");
  EXPECT_NE(ReadWholeFile(err).find("terminal"), std::string::npos) << ReadWholeFile(err);
  EXPECT_EQ(copy.Bytes(), before);
}

// Inside a terminal, but with one of the two ends led elsewhere.
struct HalfTerminal {
  const char* name;
  const char* redirection;
};

void PrintTo(const HalfTerminal& half, std::ostream* out) { *out << half.name; }

class EndToEndHalfTerminal : public testing::TestWithParam<HalfTerminal> {};

TEST_P(EndToEndHalfTerminal, EndsWithFourAndChangesNothing) {
  ProgramCopy copy;
  const std::string before = copy.Bytes();
  SessionOptions options = copy.Run();
  options.command = {"sh", "-c", "\"$0\" " + std::string(GetParam().redirection) + " 2>err", copy.Path()};
  TmuxSession session(options);
  ASSERT_EQ(session.Error(), "");
  ASSERT_TRUE(session.WaitForEnd()) << session.Capture().Describe();
  EXPECT_EQ(session.Status().exit_status, 4);
  const std::string err = ReadWholeFile(copy.Directory() + "/err");
  EXPECT_NE(err.find("terminal"), std::string::npos) << err;
  EXPECT_EQ(copy.Bytes(), before);
}

INSTANTIATE_TEST_SUITE_P(Ends, EndToEndHalfTerminal,
                         testing::Values(HalfTerminal{"OutputToFile", ">out"},
                                         HalfTerminal{"InputFromNull", "</dev/null"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
