// Saves that fail at the file seam: each failure ends the flow with status 3 and a
// message naming it, and leaves the program file exactly as it was, with no stray
// file beside it. Failures are made by a tracer that answers the real system call.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "tests/faults/save_judgement.h"
#include "tests/faults/sessions.h"
#include "tests/faults/trial_pool.h"

namespace faults {
namespace {

constexpr std::string_view kOldPassword = "Old-Secret1";
constexpr std::string_view kNewPassword = "new-Secret2";
constexpr std::size_t kPadding = 1024 * 1024;  // several writes to fail among
// Calls of one kind are counted from 1, so 0 and -1 are free to mark the middle and the last one;
// Occurrence turns them into a real number.
constexpr int kFirst = 1;
constexpr int kMiddle = 0;
constexpr int kLast = -1;

enum class Expect {
  kFailure,         // status 3, file unchanged
  kEitherWhole,     // status 0 with the new record, or 3 with the old file
  kSuccess,         // status 0 with the new record
  kSetUnconfirmed,  // status 3 with the new record in place: the screen says the password is
                    // set and that it may not survive a power loss
};

struct FaultCase {
  const char* name;
  SaveCall kind;
  int occurrence;  // kFirst, kMiddle, kLast or a number
  // Errno the call is made to fail with; 0 fails no call, which leaves only the shortening to act.
  int error;
  // Halves the byte count of the chosen call; with an error set as well, that error then hits the
  // later calls of the kind and not the halved one.
  bool shorten;
  Expect expect;
};

// Each row is tried in both flows. The rows differ in what a failure may leave behind: an owner
// that cannot be set is no reason to refuse the save, and the directory is synced after the
// rename, so a failure there finds the new record already in place.
const FaultCase kCases[] = {
    {"no space for the first write", SaveCall::kWriteTemporary, kFirst, ENOSPC, false, Expect::kFailure},
    {"disk error in the middle of the copy", SaveCall::kWriteTemporary, kMiddle, EIO, false, Expect::kFailure},
    {"no space for the last write", SaveCall::kWriteTemporary, kLast, ENOSPC, false, Expect::kFailure},
    {"short write, then no space", SaveCall::kWriteTemporary, kMiddle, ENOSPC, true, Expect::kFailure},
    {"short write alone", SaveCall::kWriteTemporary, kFirst, 0, true, Expect::kEitherWhole},
    {"read error in the program file", SaveCall::kReadProgram, kMiddle, EIO, false, Expect::kFailure},
    {"directory not writable", SaveCall::kCreateTemporary, kFirst, EACCES, false, Expect::kFailure},
    {"read-only file system", SaveCall::kCreateTemporary, kFirst, EROFS, false, Expect::kFailure},
    {"text file busy", SaveCall::kOpenProgram, kFirst, ETXTBSY, false, Expect::kFailure},
    {"failed fsync", SaveCall::kSyncTemporary, kFirst, EIO, false, Expect::kFailure},
    {"failed rename", SaveCall::kRename, kFirst, EROFS, false, Expect::kFailure},
    {"mode not settable", SaveCall::kModeTemporary, kFirst, EPERM, false, Expect::kFailure},
    {"owner not settable", SaveCall::kOwnerTemporary, kFirst, EPERM, false, Expect::kSuccess},
    {"failed sync of the directory", SaveCall::kSyncDirectory, kFirst, EIO, false, Expect::kSetUnconfirmed},
};

enum class Flow { kFirstSetup, kPasswordChange };

// What each flow shows once its password is set, and the warning of a save the disk
// did not confirm.
constexpr const char* kSetText[] = {"Remember your password!", "Remember your NEW password!"};
constexpr const char* kPowerLossText = "may not survive a power loss";

// RunCase collects what went wrong here instead of asserting, so the trials can run first and the
// test reports them in table order afterwards.
struct Outcome {
  std::string failure;  // empty: as expected
  bool skipped = false;
  bool injected = false;
};

// Holds two starting programs and the call counts of an undisturbed save in each flow. They are
// filled once for the suite and only read by the tests, which work on copies made from the
// starting bytes.
class SaveFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    factory_ = new ProgramCopy(CopyOptions::Padded(kPadding).WithPortableHash());
    with_password_ = new ProgramCopy(CopyOptions::Holding(factory_->State().bytes));
    const SessionResult setup = SetFirstPassword(with_password_->Path(), kOldPassword);
    ASSERT_TRUE(setup.ending && setup.ending->ShellStatus() == 0) << setup.problem << setup.transcript;
    // A run without faults counts each flow's calls by kind, since the middle or last write can
    // only be picked when their number is known beforehand.
    for (Flow flow : {Flow::kFirstSetup, Flow::kPasswordChange}) {
      // The flow saves into the program it runs, so it gets a copy and the starting program keeps
      // its state.
      ProgramCopy census(CopyOptions::Holding(Start(flow).State().bytes));
      SaveWatcher watcher(census.Path());
      const SessionResult run = RunFlow(flow, census.Path(), &watcher);
      ASSERT_TRUE(run.ending && run.ending->ShellStatus() == 0) << run.problem << run.transcript;
      for (int kind = 0; kind < kKinds; ++kind) counts_[static_cast<int>(flow)][kind] = watcher.Count(SaveCall(kind));
      census_ += watcher.Describe();
    }
  }
  static void TearDownTestSuite() {
    delete factory_;
    delete with_password_;
  }

  static const ProgramCopy& Start(Flow flow) { return flow == Flow::kFirstSetup ? *factory_ : *with_password_; }

  static SessionResult RunFlow(Flow flow, const std::string& path, SaveWatcher* watcher,
                               std::optional<uid_t> user = {}) {
    SessionOptions options{watcher, user};
    return flow == Flow::kFirstSetup ? SetFirstPassword(path, kNewPassword, options)
                                     : ChangePassword(path, kOldPassword, kNewPassword, options);
  }

  // Turns a row's occurrence into a number from 1, or 0 when the flow makes no such call. With 5
  // writes counted, kMiddle gives (5 + 1) / 2 = 3 and kLast gives 5; with none, kMiddle gives 1 /
  // 2 = 0 and kLast 0. A fixed number above the count also becomes 0.
  static int Occurrence(Flow flow, const FaultCase& fault) {
    const int count = counts_[static_cast<int>(flow)][static_cast<int>(fault.kind)];
    if (fault.occurrence == kLast) return count;
    if (fault.occurrence == kMiddle) return (count + 1) / 2;
    return fault.occurrence <= count ? fault.occurrence : 0;
  }

  // Runs one flow on a fresh copy with one fault injected, then compares the file's state before
  // and after, the exit status, the screen and the directory with what the row expects. Each
  // mismatch is appended to the failure text, so one trial can report several.
  static Outcome RunCase(Flow flow, const FaultCase& fault) {
    Outcome outcome;
    const int occurrence = Occurrence(flow, fault);
    if (occurrence == 0) {  // the save does not make such a call
      outcome.skipped = true;
      return outcome;
    }
    const ProgramCopy& start = Start(flow);
    ProgramCopy copy(CopyOptions::Holding(start.State().bytes));
    const FileState before = copy.State();
    FailCall watcher(copy.Path(), fault.kind, occurrence, fault.error, fault.shorten);
    const SessionResult run = RunFlow(flow, copy.Path(), &watcher);
    outcome.injected = watcher.Injected();
    const FileState after = copy.State();
    std::string why;
    const RecordHeld held = JudgeAfterSave(before, after, copy.RecordOffset(), kNewPassword, why);
    const int status = run.ending ? run.ending->ShellStatus() : -1;
    // The inode is part of the comparison because a rename puts another file at the path, which
    // equal bytes alone would not reveal.
    const bool unchanged = after.bytes == before.bytes && after.mode == before.mode &&
                           after.owner == before.owner && after.inode == before.inode;
    std::string failure;
    if (!outcome.injected) failure += "the failure was never injected; ";
    if (!run.ending) failure += "the program did not end; ";
    const bool failed_cleanly = status == 3 && unchanged;
    const bool succeeded = status == 0 && held == RecordHeld::kNew;
    switch (fault.expect) {
      case Expect::kFailure:
        if (status != 3) failure += "status " + std::to_string(status) + ", not 3; ";
        if (!unchanged) failure += "the program file changed (" + why + "); ";
        if (fault.error != 0) {
          std::string named = VisibleText(std::strerror(fault.error));
          if (run.screen_text.find(named) == std::string::npos) failure += "no message names \"" + named + "\"; ";
        }
        break;
      case Expect::kEitherWhole:
        // A short write is legal and not an error, so the program may carry on to a whole new
        // record or give up cleanly; a mix of the two fails.
        if (!failed_cleanly && !succeeded) failure += "status " + std::to_string(status) + " with " + why + "; ";
        break;
      case Expect::kSetUnconfirmed:
        if (status != 3 || held != RecordHeld::kNew) {
          failure += "status " + std::to_string(status) + " with " + why + "; ";
        }
        for (const char* text : {kSetText[static_cast<int>(flow)], kPowerLossText}) {
          if (run.screen_text.find(VisibleText(text)) == std::string::npos) {
            failure += std::string("the screen does not say \"") + text + "\"; ";
          }
        }
        break;
      case Expect::kSuccess:
        if (!succeeded) failure += "status " + std::to_string(status) + ", record " + why + "; ";
        break;
    }
    const std::vector<std::string> strays = copy.Strays();
    if (!strays.empty()) failure += "left " + strays.front() + " behind; ";
    if (!failure.empty()) failure += "\n" + run.transcript;
    outcome.failure = failure;
    return outcome;
  }

  // Bounds the arrays indexed by SaveCall value, so it has to grow with that enumeration;
  // kKindNames in save_watcher.cpp lists 16 kinds.
  static constexpr int kKinds = 16;
  static ProgramCopy* factory_;
  static ProgramCopy* with_password_;
  static int counts_[2][kKinds];
  static std::string census_;
};

ProgramCopy* SaveFaults::factory_ = nullptr;
ProgramCopy* SaveFaults::with_password_ = nullptr;
int SaveFaults::counts_[2][kKinds] = {};
std::string SaveFaults::census_;

TEST_F(SaveFaults, SaveFollowsTheAtomicReplaceSteps) {
  // A kill cannot show a missing fsync (the page cache survives it): the calls must be there.
  for (Flow flow : {Flow::kFirstSetup, Flow::kPasswordChange}) {
    const int* count = counts_[static_cast<int>(flow)];
    EXPECT_EQ(count[static_cast<int>(SaveCall::kCreateTemporary)], 1) << census_;
    EXPECT_GE(count[static_cast<int>(SaveCall::kSyncTemporary)], 1) << "the new file is never synced\n" << census_;
    EXPECT_EQ(count[static_cast<int>(SaveCall::kRename)], 1) << census_;
    EXPECT_GE(count[static_cast<int>(SaveCall::kSyncDirectory)], 1) << "the directory is never synced\n" << census_;
    // Opening the program file for writing counts as this kind too, so even an open without a
    // write would show.
    EXPECT_EQ(count[static_cast<int>(SaveCall::kWriteProgram)], 0) << "the program file is written\n" << census_;
  }
}

TEST_F(SaveFaults, EachFailureEndsWithStatusThreeAndLeavesTheFileAsItWas) {
  constexpr int kCaseCount = static_cast<int>(std::size(kCases));
  Outcome outcomes[2][kCaseCount];
  // Numbers 0 to 13 are the first setup and 14 to 27 the password change: trial 17 is flow 17 / 14
  // = 1, row 17 % 14 = 3, the short write followed by no space. Each trial fills a slot of its
  // own, so the results need no lock.
  RunTrials(2 * kCaseCount, [&](int i) {
    const Flow flow = i < kCaseCount ? Flow::kFirstSetup : Flow::kPasswordChange;
    outcomes[i / kCaseCount][i % kCaseCount] = RunCase(flow, kCases[i % kCaseCount]);
  });
  int run = 0, passed = 0;
  for (int f = 0; f < 2; ++f) {
    for (int c = 0; c < kCaseCount; ++c) {
      const Outcome& outcome = outcomes[f][c];
      const char* flow = f == 0 ? "first setup" : "password change";
      if (outcome.skipped) {
        std::printf("[ figures  ] %s, %s: the save makes no such call\n", flow, kCases[c].name);
        continue;
      }
      ++run;
      passed += outcome.failure.empty();
      EXPECT_TRUE(outcome.failure.empty()) << flow << ", " << kCases[c].name << ": " << outcome.failure;
    }
  }
  std::printf("[ figures  ] injected faults: %d survived of %d run\n", passed, run);
}

// Meets a real refusal by the kernel instead of an injected one: neither the file nor its
// directory may be written, and the program runs as a user other than root, whom mode bits would
// not stop.
TEST_F(SaveFaults, ReadOnlyProgramStillLocksButRefusesEverySave) {
  constexpr uid_t kNobody = 65534;
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to start the program as another user";
  struct ReadOnlyCase {
    const char* name;
    Flow flow;
  };
  for (const ReadOnlyCase& c : {ReadOnlyCase{"first setup", Flow::kFirstSetup},
                                ReadOnlyCase{"password change", Flow::kPasswordChange}}) {
    SCOPED_TRACE(c.name);
    ProgramCopy copy(CopyOptions::Holding(Start(c.flow).State().bytes));
    ASSERT_EQ(chmod(copy.Path().c_str(), 0555), 0);
    // Write permission on the directory is what creating or renaming a file in it needs; the
    // file's own mode does not prevent that.
    ASSERT_EQ(chmod(copy.Directory().c_str(), 0555), 0);
    const FileState before = copy.State();
    // Only this flow's copy has a password to unlock with; unlocking has to work although nothing
    // can be saved.
    if (c.flow == Flow::kPasswordChange) {
      const SessionResult lock = Unlock(copy.Path(), kOldPassword, {nullptr, kNobody});
      ASSERT_TRUE(lock.ending) << lock.problem << lock.transcript;
      EXPECT_EQ(lock.ending->ShellStatus(), 0) << lock.transcript;
    }
    const SessionResult save = RunFlow(c.flow, copy.Path(), nullptr, kNobody);
    ASSERT_TRUE(save.ending) << save.problem << save.transcript;
    EXPECT_EQ(save.ending->ShellStatus(), 3) << save.transcript;
    EXPECT_NE(save.screen_text.find(VisibleText(std::strerror(EACCES))), std::string::npos) << save.transcript;
    const FileState after = copy.State();
    EXPECT_TRUE(after.bytes == before.bytes && after.mode == before.mode && after.inode == before.inode);
    EXPECT_TRUE(copy.Strays().empty());
  }
}

}  // namespace
}  // namespace faults
