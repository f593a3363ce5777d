#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "flows/outcome.h"
#include "platform/own_file.h"
#include "startup/break_traps.h"
#include "startup/command_word.h"
#include "startup/dispatch.h"
#include "tests/support/program_copy.h"
#include "tests/support/program_with_secret7.h"
#include "tests/support/remembered_halts.h"
#include "tests/flows/screen_checks.h"
#include "tests/support/scripted_device.h"

namespace {

using flows::Outcome;
using testing_support::ExpectedScreen;
using testing_support::HoldsRuns;
using testing_support::ProgramCopy;
using testing_support::RowText;

// kNothingKnown stands for a screen that matches no mark, so an unexpected screen fails a
// comparison instead of passing for some flow.
enum class Shown { kLock, kFirstSetup, kPasswordChange, kHelp, kVersion, kNothingKnown };

// Which flow drew the screen, told by its first text.
Shown ShownFlow(const console::TextScreen& screen) {
  struct Mark {
    int row;
    int column;
    std::string_view text;
    Shown flow;
  };
  // Rows and columns count from 1. The help and version titles begin with the same words at the
  // same place, so their marks run on past the shared part to tell them apart.
  const Mark marks[] = {
      {9, 31, "TREVOXI GATEWARDS", Shown::kLock},
      {1, 1, "Password Information area not found!", Shown::kFirstSetup},
      {1, 1, "Password Change Requested.", Shown::kPasswordChange},
      {1, 1, "TREVOXI GATEWARDS (TGW/RX) HELP:", Shown::kHelp},
      {1, 1, "TREVOXI GATEWARDS ADDITIONAL INFORMATION:", Shown::kVersion},
  };
  for (const Mark& mark : marks) {
    if (RowText(screen, mark.row, mark.column, static_cast<int>(mark.text.size())) == mark.text) return mark.flow;
  }
  return Shown::kNothingKnown;
}

class DispatchTest : public testing_support::ProgramWithSecret7Test {
 protected:
  flows::FlowResult Run(const ProgramCopy& program, std::vector<const char*> arguments) {
    // FinishFlow is not called here, so the screen stays as the flow left it for ShownFlow to
    // read.
    return startup::RunCommand(console_, program.File(), halts_, startup::BuildCommandWord(arguments));
  }

  testing_support::RememberedHalts halts_;
  testing_support::ScriptedDevice device_;
  console::Console console_{device_};
};

struct DispatchCase {
  const char* name;
  std::vector<const char*> arguments;
  Shown flow;

  // Failures and the test list name the case rather than dump its bytes.
  friend void PrintTo(const DispatchCase& c, std::ostream* out) { *out << c.name; }
};

class DispatchTableTest : public DispatchTest, public ::testing::WithParamInterface<DispatchCase> {};

// Nothing is typed: each flow shows its first screen and waits, or ends.
TEST_P(DispatchTableTest, TheCommandWordPicksTheFlow) {
  Run(*with_password_, GetParam().arguments);
  EXPECT_EQ(ShownFlow(console_.Screen()), GetParam().flow);
}

INSTANTIATE_TEST_SUITE_P(
    Options, DispatchTableTest,
    ::testing::Values(DispatchCase{"NoOptionLocks", {}, Shown::kLock},
                      DispatchCase{"LowerCaseResetChangesThePassword", {"/reset"}, Shown::kPasswordChange},
                      DispatchCase{"MixedCaseResetChangesThePassword", {"/Reset"}, Shown::kPasswordChange},
                      DispatchCase{"ResetWithATrailingBlankLocks", {"/RESET "}, Shown::kLock},
                      DispatchCase{"ResetWithASecondWordLocks", {"/RESET", "x"}, Shown::kLock},
                      DispatchCase{"HelpAfterLeadingBlanksShowsHelp", {"   /HELP"}, Shown::kHelp},
                      DispatchCase{"HelpAfterATabLocks", {"\t/HELP"}, Shown::kLock},
                      DispatchCase{"LowerCaseVerShowsTheVersion", {"/ver"}, Shown::kVersion},
                      DispatchCase{"LongHelpShowsHelp", {"--help"}, Shown::kHelp},
                      DispatchCase{"LongVersionShowsTheVersion", {"--version"}, Shown::kVersion},
                      DispatchCase{"UnknownOptionLocks", {"/HELPME"}, Shown::kLock}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatchTest, NoOptionOnAFreshProgramAsksForTheFirstPassword) {
  ProgramCopy factory;
  EXPECT_EQ(Run(factory, {}).outcome, Outcome::kTerminalLost);  // waiting for the entry
  EXPECT_EQ(ShownFlow(console_.Screen()), Shown::kFirstSetup);
}

// No colour is set on the way back, so the screen is cleared in the field's red.
TEST_F(DispatchTest, DifferentFirstEntriesStartOverOnTheFieldsRed) {
  ProgramCopy factory;
  const auto before = factory.Bytes();
  // Two entries, each ended by a carriage return, that differ only in their last letter. The
  // script then runs out, which ends the second round of asking with kTerminalLost.
  device_.Type("abc\rabd\r");

  EXPECT_EQ(Run(factory, {}).outcome, Outcome::kTerminalLost);  // asking again

  // The heading fills columns 1 to 36, so the 44 blanks from column 37 reach column 80. The high
  // digit 4 in all these attributes is the red background.
  EXPECT_TRUE(HoldsRuns(console_.Screen(), {{1, 1, "Password Information area not found!", 0x4B},
                                            {1, 37, std::string(44, ' '), 0x49},
                                            {2, 1, std::string(80, ' '), 0x49},
                                            {6, 1, "New Password: [", 0x4F},
                                            {7, 1, std::string(80, ' '), 0x49}}));
  // A mismatch must leave the program file untouched, byte for byte.
  EXPECT_EQ(factory.Bytes(), before);
}

TEST_F(DispatchTest, BreakKeysAreAlreadyAnsweredWhileHelpIsShown) {
  startup::InstallBreakTraps(console_);
  device_.PressTrap(platform::kTrapInterruptKey);

  EXPECT_EQ(Run(*with_password_, {"/HELP"}).outcome, Outcome::kScreenShown);

  EXPECT_EQ(ShownFlow(console_.Screen()), Shown::kHelp);
  EXPECT_EQ(device_.Bells(), 3);  // two for the break key, one for the screen
}

struct FinishCase {
  flows::FlowResult result;
  int status;
  std::string message;  // printed at the cursor, empty for none
  std::string hint = "";  // the line after it, empty for none
};

TEST_F(DispatchTest, FinishFlowTurnsOutcomesIntoExitStatuses) {
  platform::FilePath path;
  std::strcpy(path.text, "guard/tgwguard");
  const FinishCase cases[] = {
      {{Outcome::kUnlocked}, 0, ""},
      {{Outcome::kPasswordSet}, 0, ""},
      {{Outcome::kPasswordChanged}, 0, ""},
      {{Outcome::kScreenShown}, 0, ""},
      {{Outcome::kChangeRejected}, 1, ""},
      {{Outcome::kRecordMissing}, 2, "Error. Could not find key!"},
      {{Outcome::kFileError, {"rename", EACCES}}, 3,
       std::string("Error. Could not rename guard/tgwguard: ") + platform::DescribeError(EACCES)},
      {{Outcome::kFileError, {"replace", platform::kNotTheFileRead}}, 3,
       "Error. Could not replace guard/tgwguard: it changed since it was read"},
      // The core's own codes read as the system's texts, never as an unknown error.
      {{Outcome::kFileError, {"make the verifier for", platform::kNoMemory}}, 3,
       std::string("Error. Could not make the verifier for guard/tgwguard: ") + std::strerror(ENOMEM)},
      {{Outcome::kFileError, {"reach the record in", platform::kTooLarge}}, 3,
       std::string("Error. Could not reach the record in guard/tgwguard: ") + std::strerror(EFBIG)},
      {{Outcome::kFileError, {"fit the verifier into", platform::kBadRequest}}, 3,
       std::string("Error. Could not fit the verifier into guard/tgwguard: ") + std::strerror(EINVAL)},
      {{Outcome::kFileError, {"open", EACCES}}, 3,
       std::string("Error. Could not open guard/tgwguard: ") + std::strerror(EACCES),
       "The program file holds the password and is readable by root only."},
      {{Outcome::kCheckFailed}, 3, "Error. Could not check the password: not enough memory"},
      {{Outcome::kCheckNeverHere}, 3, "Error. This record cannot be checked on this PC."},
      // Set, but not confirmed by the disk: the user must know the new password holds.
      {{Outcome::kSetUnconfirmed, {"sync the directory of", EIO}}, 3,
       std::string("Warning. Could not sync the directory of guard/tgwguard: ") + std::strerror(EIO),
       "The new password is set, but it may not survive a power loss."},
      {{Outcome::kTerminalLost}, 4, ""},
  };
  for (const FinishCase& c : cases) {
    testing_support::ScriptedDevice device;
    console::Console console(device);
    console.ClearScreen();
    EXPECT_EQ(startup::FinishFlow(console, path, c.result), c.status) << c.message;
    EXPECT_EQ(RowText(console.Screen(), 1, 1, 80), c.message + std::string(80 - c.message.size(), ' '));
    EXPECT_EQ(RowText(console.Screen(), 2, 1, 80), c.hint + std::string(80 - c.hint.size(), ' ')) << c.message;
  }
}

}  // namespace
