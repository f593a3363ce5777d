// The lock as systemd's password agent: the real tgwguard-ask-agent on a
// pseudo-terminal standing in for the boot console, answering the real
// systemd-ask-password (and requests the test writes itself, whose reply datagrams
// it receives), in a mount namespace of the test's own with a /run of its own, where
// the ask directory is. The lock takes and checks every entry; only the right one,
// as the bytes its verifier compares, is ever sent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/private_mounts.h"
#include "tests/support/program_copy.h"
#include "tests/support/pty_program.h"

namespace {

using namespace std::chrono_literals;
using testing_support::PtyLaunch;
using testing_support::PtyProgram;

constexpr std::string_view kPicture = "Enter Password:";
constexpr std::string_view kHalted = "System Halted";
constexpr const char* kAskDirectory = "/run/systemd/ask-password";
// "Grün7" as the lock keeps it (code page 437), and as the volume's key slot holds it.
constexpr std::string_view kPassword = "Gr\x81n7";
constexpr std::string_view kTyped = "Grün7";
constexpr std::string_view kCompared = "GR\x81N7";
constexpr const char* kVolume = "cryptsetup:/dev/vdb";
constexpr const char* kVolumeMark = "/run/tgwguard/disk-passed.cryptsetup:_dev_vdb";

// A run of the real systemd-ask-password, asking through the agents.
class Asker {
 public:
  explicit Asker(std::vector<std::string> options) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> command = {"/usr/bin/systemd-ask-password", "--no-tty"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back("Please enter passphrase for disk vdb:");
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int null_device = open("/dev/null", O_RDWR);
      dup2(null_device, STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  ~Asker() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // What it printed, once it has ended (nothing while it runs), with its status.
  std::optional<std::string> Printed(std::chrono::milliseconds timeout = 60s) {
    const auto deadline = testing_support::Clock::now() + timeout;
    while (out_ >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - testing_support::Clock::now());
      pollfd readable{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[256];
      const ssize_t got = read(out_, chunk, sizeof chunk);
      if (got <= 0) {
        close(out_);
        out_ = -1;
      } else {
        printed_.append(chunk, static_cast<std::size_t>(got));
      }
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = status;
    return printed_;
  }
  int Status() const { return status_ && WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1; }
  // Still asking: it has printed nothing and not ended.
  bool Asking() const { return status_ == std::nullopt && waitpid(pid_, nullptr, WNOHANG) == 0 && printed_.empty(); }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string printed_;
  std::optional<int> status_;
};

// A request the test writes itself, with a socket of its own that keeps every
// datagram sent to it.
class OwnRequest {
 public:
  // Asked by this process, for the volume "cryptsetup:NAME" unless `id` names another.
  OwnRequest(const std::string& name, std::uint64_t not_after, const std::string& id = {})
      : socket_path_(std::string(kAskDirectory) + "/sck." + name) {
    socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket_path_.copy(address.sun_path, sizeof address.sun_path - 1);
    bound_ = bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Written whole, then moved in, as systemd does.
    const std::string file = std::string(kAskDirectory) + "/ask." + name;
    std::ofstream(file + ".tmp") << "[Ask]\nPID=" << getpid() << "\nSocket=" << socket_path_
                                 << "\nAcceptCached=0\nEcho=0\nNotAfter=" << not_after
                                 << "\nMessage=Please enter passphrase for disk " << name
                                 << ":\nId=" << (id.empty() ? "cryptsetup:" + name : id)
                                 << "\nIcon=drive-harddisk\n";
    written_ = rename((file + ".tmp").c_str(), file.c_str()) == 0;
    file_ = file;
  }
  ~OwnRequest() {
    close(socket_);
    unlink(socket_path_.c_str());
    unlink(file_.c_str());
  }
  bool Ready() const { return bound_ && written_; }
  void Withdraw() { unlink(file_.c_str()); }

  // The datagrams received within `timeout` of the first, or of the call.
  std::vector<std::string> Datagrams(std::chrono::milliseconds timeout) {
    std::vector<std::string> got;
    pollfd readable{socket_, POLLIN, 0};
    while (poll(&readable, 1, static_cast<int>(timeout.count())) == 1) {
      char datagram[1024];
      const ssize_t length = recv(socket_, datagram, sizeof datagram, 0);
      if (length < 0) break;
      got.emplace_back(datagram, static_cast<std::size_t>(length));
      timeout = 0ms;  // then only what has come already
    }
    return got;
  }

 private:
  std::string socket_path_;
  std::string file_;
  int socket_ = -1;
  bool bound_ = false;
  bool written_ = false;
};

std::uint64_t MonotonicMicros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

class AskAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!testing_support::EnterPrivateMounts(why)) GTEST_SKIP() << "no mounts of the test's own: " << why;
    ASSERT_TRUE(testing_support::MountSmallRun(1024, 256, why)) << why;
    ASSERT_EQ(mkdir("/run/systemd", 0755), 0);
    ASSERT_EQ(mkdir(kAskDirectory, 0755), 0);
    copy_.emplace(testing_support::CopyOptions{}.WithPortableHash());
    ASSERT_TRUE(copy_->SetPassword(kPassword));
    StartAgent(copy_->Path());
  }

  void StartAgent(const std::string& lock) {
    agent_.reset();
    PtyLaunch launch;
    // Its console is the terminal it was started on, as the boot console is.
    launch.command = {"/bin/sh", "-c", "TGW_CONSOLE=$(tty) exec \"$0\" \"$1\"", TGW_ASK_AGENT, lock};
    agent_.emplace(launch);
    ASSERT_TRUE(agent_->Started());
  }

  // Types an entry at the lock and waits for its answer: the picture again, or the halt.
  void TypeAtLock(std::string_view entry, std::string_view answer = kPicture) {
    const std::size_t from = agent_->OutputSize();
    agent_->Type(std::string(entry) + "\r");
    ASSERT_TRUE(agent_->WaitForBytes(answer, from)) << agent_->Transcript();
  }

  // The agent's log holds `line`.
  bool Logged(std::string_view line) {
    return agent_->WaitFor([&](const std::string&) { return agent_->Errors().find(line) != std::string::npos; });
  }

  std::optional<testing_support::ProgramCopy> copy_;
  std::optional<PtyProgram> agent_;
};

// Wrong entries stay with the lock; the right one is the answer, as the bytes the
// volume's key slot holds, in one datagram that holds nothing else.
TEST_F(AskAgent, OnlyTheRightEntryIsAnswered) {
  Asker asker({std::string("--id=") + kVolume});
  ASSERT_TRUE(agent_->WaitForText(kPicture)) << agent_->Transcript();
  TypeAtLock("wrong");
  ASSERT_TRUE(asker.Asking()) << "the asker was answered after a wrong entry";
  agent_->Type(std::string(kTyped) + "\r");
  const std::optional<std::string> printed = asker.Printed();
  ASSERT_TRUE(printed) << agent_->Transcript();
  EXPECT_EQ(*printed, std::string(kCompared) + "\n");
  EXPECT_EQ(asker.Status(), 0);
  // One password per boot: the logins' lock finds the volume opened at its picture.
  EXPECT_EQ(access(kVolumeMark, F_OK), 0) << "no mark for the logins' lock";

  OwnRequest own("vdc", 0);
  ASSERT_TRUE(own.Ready());
  const std::size_t from = agent_->OutputSize();
  ASSERT_TRUE(agent_->WaitForBytes(kPicture, from)) << agent_->Transcript();
  TypeAtLock("wrongpw1");
  TypeAtLock("Secret");
  agent_->Type(std::string(kTyped) + "\r");
  const std::vector<std::string> datagrams = own.Datagrams(60s);
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(datagrams[0], "+" + std::string(kCompared));
}

// Wrong entries count across requests as on any console: the fourth halts, and a
// request asked after the halt finds the lock halted, with no fresh guesses. An
// asker that was killed (its file left behind) takes its lock with it.
TEST_F(AskAgent, TheFourthWrongEntryHalts) {
  {
    Asker asker({std::string("--id=") + kVolume});
    ASSERT_TRUE(agent_->WaitForText(kPicture)) << agent_->Transcript();
    TypeAtLock("wrong1");
    TypeAtLock("wrong2");
  }
  std::size_t from = agent_->OutputSize();
  Asker again({std::string("--id=") + kVolume});
  ASSERT_TRUE(agent_->WaitForBytes(kPicture, from)) << agent_->Transcript();
  TypeAtLock("wrong3");
  TypeAtLock("wrong4", kHalted);
  ASSERT_TRUE(again.Asking()) << "a halted lock's request was answered";
}

// A request asked after the halt finds the lock halted: no fresh guesses.
TEST_F(AskAgent, AHaltedLockStaysHaltedForTheNextRequest) {
  {
    Asker asker({std::string("--id=") + kVolume});
    ASSERT_TRUE(agent_->WaitForText(kPicture)) << agent_->Transcript();
    for (const char* entry : {"wrong1", "wrong2", "wrong3"}) TypeAtLock(entry);
    TypeAtLock("wrong4", kHalted);
  }
  const std::size_t from = agent_->OutputSize();
  Asker again({"--id=cryptsetup:/dev/vdc"});
  ASSERT_TRUE(agent_->WaitForBytes(kHalted, from)) << agent_->Transcript();
  EXPECT_EQ(agent_->Output().find(kPicture, from), std::string::npos) << "the lock gave fresh guesses";
  EXPECT_TRUE(again.Asking());
}

// A request whose time has passed is not asked; one whose time passes while the
// lock shows takes the lock away, and nothing is sent to either.
TEST_F(AskAgent, ExpiredRequestsAreNotAnswered) {
  OwnRequest expired("vdd", MonotonicMicros() - 1);
  ASSERT_TRUE(expired.Ready());
  ASSERT_TRUE(Logged("ask.vdd not asked: its time has passed")) << agent_->Transcript();
  EXPECT_EQ(agent_->Output().find(kPicture), std::string::npos) << "the lock was shown for an expired request";

  OwnRequest soon("vde", MonotonicMicros() + 3'000'000);
  ASSERT_TRUE(soon.Ready());
  ASSERT_TRUE(agent_->WaitForText(kPicture)) << agent_->Transcript();
  agent_->Type("Gr");  // half an entry, never finished
  ASSERT_TRUE(Logged("ask.vde went away before the lock had an entry")) << agent_->Transcript();
  EXPECT_TRUE(expired.Datagrams(0ms).empty());
  EXPECT_TRUE(soon.Datagrams(0ms).empty());

  // The agent goes on: the next request is asked and answered.
  const std::size_t from = agent_->OutputSize();
  Asker asker({std::string("--id=") + kVolume});
  ASSERT_TRUE(agent_->WaitForBytes(kPicture, from)) << agent_->Transcript();
  agent_->Type(std::string(kTyped) + "\r");
  EXPECT_EQ(asker.Printed(), std::string(kCompared) + "\n") << agent_->Transcript();
}

// The same Id asked again by the same asker after the lock's entry was sent: the
// volume refused an entry the verifier took. That is told in one line, not
// counted, and the system's own agent asks that Id from then on; another volume
// still gets the lock. A new asker of an answered Id (the volume opened again) is
// a new request for the lock.
TEST_F(AskAgent, ARefusedEntryIsTheSystemsPromptFromThenOn) {
  {
    OwnRequest first("vdb", 0, kVolume);
    ASSERT_TRUE(first.Ready());
    ASSERT_TRUE(agent_->WaitForText(kPicture)) << agent_->Transcript();
    agent_->Type(std::string(kTyped) + "\r");
    ASSERT_EQ(first.Datagrams(60s), std::vector<std::string>{"+" + std::string(kCompared)});
    ASSERT_EQ(access(kVolumeMark, F_OK), 0);
  }
  {
    const std::size_t from = agent_->OutputSize();
    Asker opened_again({std::string("--id=") + kVolume});
    ASSERT_TRUE(agent_->WaitForBytes(kPicture, from)) << agent_->Transcript();
    agent_->Type(std::string(kTyped) + "\r");
    ASSERT_EQ(opened_again.Printed(), std::string(kCompared) + "\n") << agent_->Transcript();
  }

  const std::string told = "tgwguard: cryptsetup:/dev/vdb refused the lock's password; the system's prompt asks.";
  std::size_t from = agent_->OutputSize();
  {
    OwnRequest refused("vdb-again", 0, kVolume);
    ASSERT_TRUE(refused.Ready());
    ASSERT_TRUE(agent_->WaitFor([&](const std::string& output) {
      return output.find("Please enter passphrase for disk vdb-again:", from) != std::string::npos;
    })) << agent_->Transcript();
    EXPECT_NE(agent_->Output().find(told, from), std::string::npos) << agent_->Transcript();
    agent_->Type("plain words\r");
    std::vector<std::string> datagrams = refused.Datagrams(60s);
    ASSERT_EQ(datagrams.size(), 1u);
    // systemd's agent ends its answer with a zero byte.
    EXPECT_EQ(datagrams[0].substr(0, datagrams[0].find('\0')), "+plain words");
    EXPECT_EQ(agent_->Output().find(kPicture, from), std::string::npos) << "the lock asked again";
    EXPECT_NE(access(kVolumeMark, F_OK), 0) << "the mark stayed after the volume refused the lock's entry";
  }
  from = agent_->OutputSize();
  {
    Asker later({std::string("--id=") + kVolume});
    ASSERT_TRUE(agent_->WaitFor([&](const std::string& output) {
      return output.find("Please enter passphrase for disk vdb:", from) != std::string::npos;
    })) << agent_->Transcript();
    agent_->Type("again\r");
    EXPECT_EQ(later.Printed(), "again\n") << agent_->Transcript();
    EXPECT_EQ(agent_->Output().find(kPicture, from), std::string::npos) << "the lock asked a refused volume";
    EXPECT_EQ(agent_->Output().find(told, from), std::string::npos) << "the refusal was told twice";
  }

  from = agent_->OutputSize();
  Asker other({"--id=cryptsetup:/dev/vdc"});
  ASSERT_TRUE(agent_->WaitForBytes(kPicture, from)) << agent_->Transcript();
  agent_->Type(std::string(kTyped) + "\r");
  EXPECT_EQ(other.Printed(), std::string(kCompared) + "\n") << agent_->Transcript();
}

// A lock that cannot take the password (not there, not a program it can start, or
// without its record) is told in one line, and the system's own agent asks.
TEST_F(AskAgent, WithoutALockTheSystemsAgentAsks) {
  const testing_support::ProgramCopy not_a_program(testing_support::CopyOptions::Holding("not a program\n"));
  // The record's marker damaged: the lock finds no key.
  std::string damaged = copy_->Bytes();
  const std::size_t marker = copy_->RecordOffset();
  ASSERT_NE(marker, std::string::npos);
  damaged[marker - 1] = 'x';
  const testing_support::ProgramCopy no_record(testing_support::CopyOptions::Holding(damaged));
  for (const std::string& lock : {std::string("/nonexistent/tgwguard"), not_a_program.Path(), no_record.Path()}) {
    SCOPED_TRACE(lock);
    ASSERT_NO_FATAL_FAILURE(StartAgent(lock));
    Asker asker({std::string("--id=") + kVolume});
    ASSERT_TRUE(agent_->WaitForText("Please enter passphrase for disk vdb:")) << agent_->Transcript();
    EXPECT_TRUE(agent_->WaitForText("tgwguard: the lock cannot take the password here; the system's prompt asks."))
        << agent_->Transcript();
    if (lock == no_record.Path()) {
      EXPECT_NE(agent_->Output().find("Could not find key!"), std::string::npos) << agent_->Transcript();
    }
    agent_->Type("plain words\r");
    EXPECT_EQ(asker.Printed(), "plain words\n") << agent_->Transcript();
  }
}

}  // namespace
