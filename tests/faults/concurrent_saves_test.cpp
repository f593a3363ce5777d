// Two password changes on one file at once. Both are held at the start of their
// saves and then let go step by step in a fixed order, so each interleaving is
// tried on purpose; a few free races follow. The file must end up holding one of
// the two new verifiers whole, from a change that reported success.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/syscall.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "tests/faults/save_judgement.h"
#include "tests/faults/sessions.h"

namespace faults {
namespace {

constexpr std::string_view kOldPassword = "Old-Secret1";
constexpr std::string_view kNewPasswords[2] = {"first-Change", "second-Change"};
constexpr std::size_t kPadding = 512 * 1024;

// Whether a thread sleeps in the kernel ('S' in /proc/PID/stat), where a waiting
// lock call keeps it.
bool Sleeping(pid_t thread) {
  std::ifstream stat("/proc/" + std::to_string(thread) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t name_end = line.rfind(')');
  return name_end != std::string::npos && line.compare(name_end, 3, ") S") == 0;
}

// A call that may wait for a lock the other save holds.
bool MayWaitForLock(const SyscallStop& stop) {
  return stop.entry && stop.number == SYS_flock && (stop.args[1] & LOCK_NB) == 0;
}

// Lets two saves take steps in the order of a plan: entries of (who, steps), where
// -1 steps means "until it ends". A save that has ended gives up its turns.
class Turnstile {
 public:
  struct Turn {
    int who;
    int steps;
  };
  explicit Turnstile(std::vector<Turn> plan) : plan_(std::move(plan)) {}

  // Called by a tracer at each step; returns once that save may take it.
  void Await(int who, const SaveStep& step) {
    std::unique_lock lock(mutex_);
    // Reported at the call's exit, the rename has already happened: it counts now,
    // not when this save next gets its turn.
    if (!step.stop.entry && step.kind == SaveCall::kRename && step.stop.result == 0) last_rename_by_ = who;
    arrived_[who] = true;
    changed_.notify_all();
    // Both are held at the start of their saves first (the other may still be hashing).
    changed_.wait_for(lock, std::chrono::seconds(180), [&] { return arrived_[0] && arrived_[1]; });
    // A save that waits inside a call (a lock held by the other) takes no steps: once
    // the other sleeps in a lock call, or has not moved for a second, this one goes on
    // out of turn until it does.
    const int other = 1 - who;
    while (!MayGo(who) && blocked_at_[other] != steps_[other]) {
      const int seen = steps_[other];
      const auto waited_enough = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      bool blocked = false;
      while (!MayGo(who) && steps_[other] == seen && !blocked) {
        changed_.wait_for(lock, std::chrono::milliseconds(2), [&] { return MayGo(who) || steps_[other] != seen; });
        blocked = std::chrono::steady_clock::now() >= waited_enough ||
                  (MayWaitForLock(last_stop_[other]) && Sleeping(last_stop_[other].thread));
      }
      if (blocked) {
        blocked_at_[other] = seen;
        ++stalls_;
      }
    }
    last_stop_[who] = step.stop;
    ++steps_[who];
    if (turn_ < plan_.size() && plan_[turn_].who == who && plan_[turn_].steps > 0 && --left_ == 0) Advance();
    changed_.notify_all();
  }
  void Ended(int who) {
    std::lock_guard lock(mutex_);
    ended_[who] = arrived_[who] = true;
    changed_.notify_all();
  }
  int LastRenameBy() {
    std::lock_guard lock(mutex_);
    return last_rename_by_;
  }
  int Stalls() {
    std::lock_guard lock(mutex_);
    return stalls_;
  }

 private:
  bool MayGo(int who) {
    if (!(arrived_[0] && arrived_[1])) return false;  // both held at the start first
    while (turn_ < plan_.size() && ended_[plan_[turn_].who]) Advance();
    return turn_ >= plan_.size() || plan_[turn_].who == who;
  }
  void Advance() {
    ++turn_;
    left_ = turn_ < plan_.size() ? plan_[turn_].steps : 0;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Turn> plan_;
  std::size_t turn_ = 0;
  int left_ = plan_.empty() ? 0 : plan_[0].steps;
  bool arrived_[2] = {};
  bool ended_[2] = {};
  int steps_[2] = {};
  SyscallStop last_stop_[2];  // the step each last took
  int blocked_at_[2] = {-1, -1};
  int last_rename_by_ = -1;
  int stalls_ = 0;
};

class Scheduled final : public SaveWatcher {
 public:
  Scheduled(std::string path, Turnstile* turnstile, int who)
      : SaveWatcher(std::move(path)), turnstile_(turnstile), who_(who) {}

 protected:
  StopAction OnSaveStep(const SaveStep& step, SyscallControl&) override {
    if (turnstile_ != nullptr) turnstile_->Await(who_, step);
    return StopAction::kContinue;
  }

 private:
  Turnstile* turnstile_;
  int who_;
};

struct RaceResult {
  int status[2] = {-1, -1};
  RecordHeld held = RecordHeld::kNeither;
  int holder = -1;  // whose verifier the file holds
  std::string why;
  std::vector<std::string> strays;
};

RaceResult Race(const FileState& before, std::size_t record_offset, Turnstile* turnstile) {
  ProgramCopy copy(CopyOptions::Holding(before.bytes));
  RaceResult result;
  std::string transcripts[2];
  std::thread changes[2];
  for (int who = 0; who < 2; ++who) {
    changes[who] = std::thread([&, who] {
      Scheduled watcher(copy.Path(), turnstile, who);
      const SessionResult change = ChangePassword(copy.Path(), kOldPassword, kNewPasswords[who], {&watcher, {}});
      if (turnstile != nullptr) turnstile->Ended(who);
      result.status[who] = change.ending ? change.ending->ShellStatus() : -1;
      transcripts[who] = change.transcript;
    });
  }
  for (std::thread& change : changes) change.join();
  const FileState after = copy.State();
  for (int who = 0; who < 2 && result.holder < 0; ++who) {
    std::string why;
    if (JudgeAfterSave(before, after, record_offset, kNewPasswords[who], why) == RecordHeld::kNew) {
      result.holder = who;
      result.held = RecordHeld::kNew;
    } else {
      result.why += why + "; ";
    }
  }
  result.strays = copy.Strays();
  return result;
}

class ConcurrentSaves : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ProgramCopy base(CopyOptions::Padded(kPadding).WithPortableHash());
    const SessionResult setup = SetFirstPassword(base.Path(), kOldPassword);
    ASSERT_TRUE(setup.ending && setup.ending->ShellStatus() == 0) << setup.problem << setup.transcript;
    before_ = new FileState(base.State());
    record_offset_ = base.RecordOffset();
    ProgramCopy census(CopyOptions::Holding(before_->bytes));
    SaveWatcher watcher(census.Path());
    const SessionResult change = ChangePassword(census.Path(), kOldPassword, kNewPasswords[0], {&watcher, {}});
    ASSERT_TRUE(change.ending && change.ending->ShellStatus() == 0) << change.problem << change.transcript;
    steps_ = watcher.Steps();
  }
  static void TearDownTestSuite() { delete before_; }

  static FileState* before_;
  static std::size_t record_offset_;
  static int steps_;
};

FileState* ConcurrentSaves::before_ = nullptr;
std::size_t ConcurrentSaves::record_offset_ = 0;
int ConcurrentSaves::steps_ = 0;

std::vector<Turnstile::Turn> Alternating(int first, int chunk) {
  std::vector<Turnstile::Turn> plan;
  for (int i = 0; i < 4000; ++i) plan.push_back({(first + i) % 2, chunk});
  return plan;
}

TEST_F(ConcurrentSaves, EveryInterleavingLeavesOneWholeVerifier) {
  ASSERT_NE(before_, nullptr);
  std::vector<std::pair<std::string, std::vector<Turnstile::Turn>>> plans = {
      {"first whole, then second", {{0, -1}, {1, -1}}},
      {"second whole, then first", {{1, -1}, {0, -1}}},
      {"one step each", Alternating(0, 1)},
      {"two steps each", Alternating(1, 2)},
      {"seven steps each", Alternating(0, 7)},
  };
  for (int eighth = 1; eighth < 8; ++eighth) {
    const int k = steps_ * eighth / 8;
    plans.push_back({"first " + std::to_string(k) + " steps, second whole, first on", {{0, k}, {1, -1}, {0, -1}}});
    plans.push_back({"second " + std::to_string(k) + " steps, first whole, second on", {{1, k}, {0, -1}, {1, -1}}});
  }
  int survived = 0;
  for (const auto& [name, plan] : plans) {
    SCOPED_TRACE(name);
    Turnstile turnstile(plan);
    const RaceResult race = Race(*before_, record_offset_, &turnstile);
    const int last = turnstile.LastRenameBy();
    bool ok = race.holder >= 0 && race.status[race.holder] == 0 && race.strays.empty();
    EXPECT_GE(race.holder, 0) << "the file holds neither new verifier whole: " << race.why;
    if (race.holder >= 0) {
      EXPECT_EQ(race.status[race.holder], 0) << "the verifier kept is of a change that failed";
      // Out of turn both run at once, and which rename came last is no longer known.
      if (turnstile.Stalls() == 0) {
        EXPECT_EQ(race.holder, last) << "the file holds the verifier of the change that renamed first";
        ok = ok && race.holder == last;
      }
    }
    for (int who = 0; who < 2; ++who) EXPECT_TRUE(race.status[who] == 0 || race.status[who] == 3) << race.status[who];
    EXPECT_TRUE(race.strays.empty()) << race.strays.front();
    if (turnstile.Stalls() > 0) std::printf("[ figures  ] %s: went out of turn %d times\n", name.c_str(), turnstile.Stalls());
    survived += ok;
  }
  std::printf("[ figures  ] stepped concurrent saves: %d survived of %zu run (save of %d steps)\n", survived,
              plans.size(), steps_);
}

TEST_F(ConcurrentSaves, TwoChangesStartedTogetherLeaveOneWholeVerifier) {
  ASSERT_NE(before_, nullptr);
  constexpr int kRaces = 12;
  int survived = 0;
  for (int i = 0; i < kRaces; ++i) {
    const RaceResult race = Race(*before_, record_offset_, nullptr);
    const bool ok = race.holder >= 0 && race.status[race.holder] == 0 && race.strays.empty();
    EXPECT_TRUE(ok) << "race " << i << ": holder " << race.holder << ", statuses " << race.status[0] << " "
                    << race.status[1] << ": " << race.why;
    survived += ok;
  }
  std::printf("[ figures  ] free concurrent saves: %d survived of %d run\n", survived, kRaces);
}

}  // namespace
}  // namespace faults
