// A password change killed (SIGKILL) at every step of its save: the program file must
// afterwards hold the old or the new record, whole, and nothing else may change.
// Where the file system has unnamed files, no kill may leave a temporary but one
// between the copy's naming and its rename, which the next save must take away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <mutex>

#include "tests/faults/save_judgement.h"
#include "tests/faults/sessions.h"
#include "tests/faults/trial_pool.h"

namespace faults {
namespace {

constexpr std::string_view kOldPassword = "Old-Secret1";
constexpr std::string_view kNewPassword = "new-Secret2";
// Makes the copy loop of the save run long enough to be cut at many points.
constexpr std::size_t kPadding = 3 * 1024 * 1024;
constexpr int kMinimumTrials = 200;
constexpr int kMaximumTrials = 600;

struct Trial {
  int step = 0;
  std::string call;          // the call the kill hit, for reports
  bool killed = false;
  RecordHeld held = RecordHeld::kNeither;
  std::string why;
  std::vector<std::string> strays;
  bool strays_left_after_start = false;
  bool strays_left_after_save = false;
  bool killed_while_named = false;  // after the copy got its name, before its rename
};

// The copy had its name, and had not yet been renamed, when the kill came.
bool KilledWhileNamed(const std::vector<SaveStep>& log, int killed_at) {
  bool named = false;
  for (const SaveStep& step : log) {
    if (step.index > killed_at) break;  // a kill at a call's exit comes after the call
    if (step.stop.entry || step.stop.result != 0) continue;
    if (step.kind == SaveCall::kLink) named = true;
    if (step.kind == SaveCall::kRename) named = false;
  }
  return named;
}

// Whether the file system of `directory` makes unnamed files.
bool HasUnnamedFiles(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

class CrashDuringSave : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ProgramCopy base(CopyOptions::Padded(kPadding).WithPortableHash());
    const SessionResult setup = SetFirstPassword(base.Path(), kOldPassword);
    ASSERT_TRUE(setup.ending && setup.ending->exited && setup.ending->status == 0)
        << setup.problem << "\n" << setup.transcript;
    before_ = new FileState(base.State());
    record_offset_ = base.RecordOffset();
    ASSERT_NE(record_offset_, std::string::npos);
  }
  static void TearDownTestSuite() {
    delete before_;
    before_ = nullptr;
  }

  // A later start, then a later save, must take away what a killed save left behind.
  static void FollowUp(ProgramCopy& copy, Trial& trial) {
    const std::string_view password = trial.held == RecordHeld::kNew ? kNewPassword : kOldPassword;
    const SessionResult start = Unlock(copy.Path(), password);
    if (!start.ending || start.ending->ShellStatus() != 0) {
      trial.why = "the lock no longer opens with its password: " + start.problem + start.transcript;
      trial.held = RecordHeld::kNeither;
      return;
    }
    trial.strays_left_after_start = !copy.Strays().empty();
    if (!trial.strays_left_after_start) return;
    const SessionResult save = ChangePassword(copy.Path(), password, password);
    trial.strays_left_after_save = !copy.Strays().empty() || !save.ending || save.ending->ShellStatus() != 0;
  }

  static FileState* before_;
  static std::size_t record_offset_;
};

FileState* CrashDuringSave::before_ = nullptr;
std::size_t CrashDuringSave::record_offset_ = 0;

TEST_F(CrashDuringSave, EveryStepLeavesTheOldOrTheNewFileWhole) {
  ASSERT_NE(before_, nullptr);
  // One change without a kill counts the steps of the save.
  int steps = 0;
  {
    ProgramCopy census(CopyOptions::Holding(before_->bytes));
    SaveWatcher watcher(census.Path());
    const SessionResult change = ChangePassword(census.Path(), kOldPassword, kNewPassword, {&watcher, {}});
    ASSERT_TRUE(change.ending && change.ending->ShellStatus() == 0) << change.problem << change.transcript;
    std::string why;
    ASSERT_EQ(JudgeAfterSave(*before_, census.State(), record_offset_, kNewPassword, why), RecordHeld::kNew) << why;
    steps = watcher.Steps();
    ASSERT_GE(steps, kMinimumTrials) << "the save has too few steps to cut:\n" << watcher.Describe();
  }

  const int count = std::min(steps, kMaximumTrials);
  std::vector<Trial> trials(static_cast<std::size_t>(count));
  RunTrials(count, [&](int i) {
    Trial& trial = trials[static_cast<std::size_t>(i)];
    trial.step = static_cast<int>(static_cast<long long>(i) * steps / count);
    ProgramCopy copy(CopyOptions::Holding(before_->bytes));
    KillAtStep watcher(copy.Path(), trial.step);
    const SessionResult change = ChangePassword(copy.Path(), kOldPassword, kNewPassword, {&watcher, {}});
    if (trial.step < watcher.Steps()) {
      const SaveStep& hit = watcher.Log()[static_cast<std::size_t>(trial.step)];
      trial.call = std::string(SyscallName(hit.stop.number)) + (hit.stop.entry ? " entry" : " exit");
    }
    trial.killed = change.ending && !change.ending->exited && change.ending->status == SIGKILL;
    trial.held = JudgeAfterSave(*before_, copy.State(), record_offset_, kNewPassword, trial.why);
    trial.strays = copy.Strays();
    trial.killed_while_named = KilledWhileNamed(watcher.Log(), trial.step);
    if (trial.held != RecordHeld::kNeither && !trial.strays.empty()) FollowUp(copy, trial);
  });

  int survived = 0, old_records = 0, new_records = 0, killed = 0, with_strays = 0;
  int cleaned_by_start = 0, cleaned_by_save = 0, left_unnamed = 0;
  ProgramCopy probe;
  const bool unnamed_files = HasUnnamedFiles(probe.Directory());
  for (const Trial& trial : trials) {
    const bool stray_unnamed = !trial.strays.empty() && !trial.killed_while_named;
    left_unnamed += stray_unnamed;
    if (unnamed_files) {
      EXPECT_FALSE(stray_unnamed) << "killed at step " << trial.step << " (" << trial.call << "): "
                                  << trial.strays.front() << " left behind before the copy was whole";
    }
    killed += trial.killed;
    old_records += trial.held == RecordHeld::kOld;
    new_records += trial.held == RecordHeld::kNew;
    with_strays += !trial.strays.empty();
    cleaned_by_start += !trial.strays.empty() && !trial.strays_left_after_start;
    cleaned_by_save += trial.strays_left_after_start && !trial.strays_left_after_save;
    const bool ok = trial.held != RecordHeld::kNeither && !trial.strays_left_after_save;
    survived += ok;
    EXPECT_NE(trial.held, RecordHeld::kNeither) << "killed at step " << trial.step << " (" << trial.call
                                                << "): " << trial.why;
    EXPECT_FALSE(trial.strays_left_after_save)
        << "killed at step " << trial.step << " (" << trial.call << "): " << trial.strays.front()
        << " stays behind after a later start and a later save";
  }
  EXPECT_GE(killed, kMinimumTrials);
  std::printf("[ figures  ] kill trials: %d survived of %d run (%d killed over %d steps of the save); "
              "file whole in %d (old record %d, new record %d); a temporary left in %d, removed by "
              "the next start in %d, by the next save in %d; left by a kill before the copy was named %d "
              "(the file system %s unnamed files)\n",
              survived, count, killed, steps, old_records + new_records, old_records, new_records, with_strays,
              cleaned_by_start, cleaned_by_save, left_unnamed, unnamed_files ? "makes" : "does not make");
}

}  // namespace
}  // namespace faults
