// A password change and an install of a new build at once, many times: the real
// `cmake --install` step and the package's real postinst put a new program over the
// one whose save is under way. The save is held at one of its steps until the
// install has begun, then both run free. Whatever the order, what the change told
// its user must be what the live program holds: "Remember your NEW password!" and
// status 0 with the new password in effect, status 3 with the old one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "store/password_store.h"
#include "tests/faults/sessions.h"
#include "tests/faults/trial_pool.h"

extern char** environ;

namespace faults {
namespace {

constexpr std::string_view kOldPassword = "Old-Secret1";
constexpr std::string_view kNewPassword = "new-Secret2";
constexpr std::size_t kPadding = 1024 * 1024;  // a copy loop long enough to be met
constexpr int kTrialsPerInstall = 48;
constexpr auto kDeadline = std::chrono::seconds(120);  // a hung step, not a speed check

// One way of installing over the live program, in a scratch root of its own.
struct Install {
  const char* name;
  const char* program;  // the live program, under the root
  const char* shipped;  // the new build, under the root
  const char* next;     // the file the install makes before it carries the record
  bool package;         // the package's postinst; else the step of `cmake --install`
};

constexpr Install kInstalls[] = {
    {"cmake --install", "/prefix/bin/tgwguard", "/build/tgwguard", "/prefix/bin/tgwguard.install-next", false},
    {"package upgrade", "/usr/bin/tgwguard", "/usr/lib/tgwguard/tgwguard", "/usr/bin/tgwguard.dpkg-next", true},
};

enum class Held { kOld, kNew, kNeither };

struct Trial {
  int step = 0;
  int status = -1;
  bool said_set = false;
  Held held = Held::kNeither;
  std::string problem;
};

bool Exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// Holds the save at one step until the install has made its new file, then lets
// both go on at their own pace. The install is started and waited for by a thread
// of its own: the tracer's thread reaps every child of its own.
class HoldUntilInstallBegins final : public SaveWatcher {
 public:
  HoldUntilInstallBegins(std::string program, int step, std::function<pid_t()> start, std::string next)
      : SaveWatcher(std::move(program)), step_(step), start_(std::move(start)), next_(std::move(next)) {}
  ~HoldUntilInstallBegins() override {
    if (waiter_.joinable()) waiter_.join();
  }
  bool Started() const { return started_; }
  bool TimedOut() const { return timed_out_; }

  // The installer's exit status, once it has ended (waiting up to the deadline);
  // -1 when it never started or never ended.
  int InstallStatus() {
    if (!started_) return -1;
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (!ended_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!ended_ && pid_ > 0) ::kill(pid_, SIGKILL);
    waiter_.join();
    return status_;
  }

 protected:
  StopAction OnSaveStep(const SaveStep& step, SyscallControl&) override {
    if (step.index != step_ || started_) return StopAction::kContinue;
    started_ = true;
    waiter_ = std::thread([this] {
      const pid_t pid = start_();
      pid_ = pid;
      int status = 0;
      if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ended_ = true;
    });
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    bool begun = false;
    while (!(begun = Exists(next_) || ended_) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    timed_out_ = !begun;
    return StopAction::kContinue;
  }

 private:
  int step_;
  std::function<pid_t()> start_;
  std::string next_;
  bool started_ = false;
  bool timed_out_ = false;
  std::thread waiter_;
  std::atomic<pid_t> pid_{-1};
  std::atomic<bool> ended_{false};
  std::atomic<int> status_{-1};
};

pid_t Spawn(const std::vector<std::string>& command, const std::vector<std::string>& extra_environment,
            const std::string& errors) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment(extra_environment);
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Nothing of the other trials' (their terminals, their programs' files) goes along.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

Held RecordHeldBy(const std::string& path) {
  store::Verifier verifier;
  store::LoadedRecord loaded;
  if (store::LoadPassword(testing_support::PathOf(path), verifier, loaded).status != store::StoreStatus::kOk) {
    return Held::kNeither;
  }
  if (store::CheckPassword(kNewPassword, verifier.View()) == store::Check::kMatches) return Held::kNew;
  if (store::CheckPassword(kOldPassword, verifier.View()) == store::Check::kMatches) return Held::kOld;
  return Held::kNeither;
}

class UpgradeDuringSave : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The install, not the hash, is what is tried: the portable scheme keeps each
    // trial's two checks and its new verifier to milliseconds.
    ProgramCopy factory(CopyOptions::Padded(kPadding).WithPortableHash());
    factory_ = new std::string(factory.Bytes());
    ProgramCopy with_password(CopyOptions::Holding(*factory_));
    const SessionResult setup = SetFirstPassword(with_password.Path(), kOldPassword);
    ASSERT_TRUE(setup.ending && setup.ending->ShellStatus() == 0) << setup.problem << setup.transcript;
    live_ = new std::string(with_password.Bytes());
    carry_tool_ = new std::string(testing_support::ReadWholeFile(TGW_CARRY_RECORD));
    SaveWatcher census(with_password.Path());
    const SessionResult change = ChangePassword(with_password.Path(), kOldPassword, kNewPassword, {&census, {}});
    ASSERT_TRUE(change.ending && change.ending->ShellStatus() == 0) << change.problem << change.transcript;
    steps_ = census.Steps();
  }
  static void TearDownTestSuite() {
    delete factory_;
    delete live_;
    delete carry_tool_;
  }

  // A scratch root with the live program (password set) and the new build.
  static bool MakeRoot(const std::string& root, const Install& install) {
    for (const char* file : {install.program, install.shipped}) {
      std::error_code ignored;
      std::filesystem::create_directories(std::filesystem::path(root + file).parent_path(), ignored);
    }
    if (!testing_support::WriteProgramFile(root + install.program, *live_, 0700) ||
        !testing_support::WriteProgramFile(root + install.shipped, *factory_, 0644)) {
      return false;
    }
    return !install.package ||
           testing_support::WriteProgramFile(root + "/usr/lib/tgwguard/tgwguard-carry-record", *carry_tool_, 0755);
  }

  static std::function<pid_t()> Starter(const std::string& root, const Install& install) {
    const std::string errors = root + "/install.log";
    if (install.package) {
      return [=] { return Spawn({"sh", TGW_POSTINST, "configure"}, {"DPKG_ROOT=" + root}, errors); };
    }
    return [=] {
      return Spawn({"cmake", "-DCMAKE_INSTALL_PREFIX=" + root + "/prefix",
                    "-DTGW_BUILT_PROGRAM=" + root + install.shipped, "-DTGW_CARRY_RECORD=" TGW_CARRY_RECORD,
                    "-P", TGW_INSTALL_STEP},
                   {"DESTDIR="}, errors);
    };
  }

  static Trial RunTrial(const Install& install, int step) {
    Trial trial;
    trial.step = step;
    testing_support::TemporaryDirectory root("tgwguard-upgrade-");
    if (root.Path().empty() || !MakeRoot(root.Path(), install)) {
      trial.problem = "could not make the scratch root";
      return trial;
    }
    const std::string program = root.Path() + install.program;
    HoldUntilInstallBegins watcher(program, step, Starter(root.Path(), install), root.Path() + install.next);
    const SessionResult change = ChangePassword(program, kOldPassword, kNewPassword, {&watcher, {}});
    const int installed = watcher.InstallStatus();
    trial.status = change.ending ? change.ending->ShellStatus() : -1;
    trial.said_set = change.screen_text.find(VisibleText("Remember your NEW password!")) != std::string::npos;
    trial.held = RecordHeldBy(program);
    if (!watcher.Started()) trial.problem += "the install never started; ";
    if (watcher.TimedOut()) trial.problem += "the install never made its new file; ";
    if (installed != 0) {
      trial.problem += "the install ended with " + std::to_string(installed) + ": " +
                       testing_support::ReadWholeFile(root.Path() + "/install.log") + "; ";
    }
    if (!change.ending) trial.problem += "the change did not end: " + change.problem + "; ";
    if (trial.status != 0 && trial.status != 3) trial.problem += "the change: " + change.transcript + "; ";
    return trial;
  }

  static std::string* factory_;
  static std::string* live_;
  static std::string* carry_tool_;
  static int steps_;
};

std::string* UpgradeDuringSave::factory_ = nullptr;
std::string* UpgradeDuringSave::live_ = nullptr;
std::string* UpgradeDuringSave::carry_tool_ = nullptr;
int UpgradeDuringSave::steps_ = 0;

TEST_F(UpgradeDuringSave, TheChangeReportedIsTheOneInEffect) {
  if (geteuid() != 0) GTEST_SKIP() << "the install takes root's save lock; needs root";
  ASSERT_GT(steps_, 0);
  for (const Install& install : kInstalls) {
    SCOPED_TRACE(install.name);
    std::vector<Trial> trials(kTrialsPerInstall);
    RunTrials(kTrialsPerInstall, [&](int i) {
      trials[static_cast<std::size_t>(i)] = RunTrial(install, static_cast<int>(static_cast<long long>(i) * steps_ /
                                                                                kTrialsPerInstall));
    });
    int lost = 0, false_failures = 0, changed = 0, refused = 0;
    for (const Trial& trial : trials) {
      EXPECT_EQ(trial.problem, "") << "held at step " << trial.step;
      const bool reported_set = trial.status == 0 && trial.said_set;
      lost += reported_set && trial.held != Held::kNew;
      false_failures += trial.status == 3 && trial.held == Held::kNew;
      changed += reported_set && trial.held == Held::kNew;
      refused += trial.status == 3 && trial.held == Held::kOld;
      EXPECT_TRUE((reported_set && trial.held == Held::kNew) || (trial.status == 3 && trial.held == Held::kOld))
          << "held at step " << trial.step << " of " << steps_ << ": status " << trial.status
          << (trial.said_set ? ", said the new password is set" : "") << ", the live program holds "
          << (trial.held == Held::kNew ? "the new" : trial.held == Held::kOld ? "the old" : "no") << " password";
    }
    std::printf("[ figures  ] %s during a save, %d trials over %d steps: changed %d, refused %d, "
                "change lost %d, success reported as a failure %d\n",
                install.name, kTrialsPerInstall, steps_, changed, refused, lost, false_failures);
  }
}

}  // namespace
}  // namespace faults
