// The journal, as the real program writes to it: in a mount namespace of the
// test's own, the journal's socket and /dev/log are sockets the test reads, and the
// program runs in a control group of the test's own named as systemd names a lock's
// unit. Each note goes to the journal in its own protocol, in the authentication
// facility, naming the unit its control group gives (the journal, reading the note
// after a lock has ended, finds no unit for it), and never with a piece of an
// entry; where the journal takes nothing, the note goes to /dev/log as syslog(3)
// would send it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "tests/faults/caught_notes.h"
#include "tests/faults/sessions.h"
#include "tests/support/private_mounts.h"

namespace faults {
namespace {

constexpr std::string_view kPassword = "Xy3Wt5Rn";
constexpr std::string_view kWrong = "Zq4Jh8";
constexpr const char* kJournalSocket = "/run/systemd/journal/socket";
constexpr const char* kUnit = "tgwguard@notes.service";

using Fields = std::map<std::string, std::string>;

// "NAME=value\n" a field; a line of another form is kept under "?".
Fields FieldsOf(const std::string& datagram) {
  Fields fields;
  std::istringstream lines(datagram);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0) {
      fields["?"] += line;
    } else {
      fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  if (datagram.empty() || datagram.back() != '\n') fields["?"] += "(no last newline)";
  return fields;
}

// Where the kernel's unified control group hierarchy is mounted; empty: nowhere.
std::string UnifiedHierarchy() {
  std::ifstream mounts("/proc/self/mounts");
  for (std::string device, point, type, rest; mounts >> device >> point >> type && std::getline(mounts, rest);) {
    if (type == "cgroup2") return point;
  }
  return "";
}

class JournalNotes : public LogHeldTest {
 protected:
  void SetUp() override {
    LogHeldTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string why;
    journal_ = testing_support::CatchJournal(why);
    ASSERT_GE(journal_, 0) << why;
    const std::string hierarchy = UnifiedHierarchy();
    if (hierarchy.empty()) GTEST_SKIP() << "no unified control group hierarchy mounted";
    // A slice above the unit, as systemd puts a template's instances.
    plain_group_ = hierarchy + "/tgw-notes-test-" + std::to_string(::getpid());
    slice_ = hierarchy + "/tgw-notes-test-" + std::to_string(::getpid()) + ".slice";
    unit_group_ = slice_ + "/" + kUnit;
    for (const std::string& group : {plain_group_, slice_, unit_group_}) {
      if (::mkdir(group.c_str(), 0755) != 0) GTEST_SKIP() << "no control group of the test's own: " << group;
      made_.push_back(group);
    }
    const SessionResult setup = SetFirstPassword(copy_.Path(), kPassword);
    ASSERT_TRUE(setup.ending && setup.ending->ShellStatus() == 0) << setup.problem << setup.transcript;
    TakeDatagrams(journal_, 0);
    TakeDatagrams(log_, 0);
  }
  void TearDown() override {
    for (auto group = made_.rbegin(); group != made_.rend(); ++group) ::rmdir(group->c_str());
    if (journal_ >= 0) ::close(journal_);
    LogHeldTest::TearDown();
  }

  int journal_ = -1;
  std::string plain_group_, slice_, unit_group_;
  std::vector<std::string> made_;
  ProgramCopy copy_{CopyOptions{}.WithPortableHash()};
};

TEST_F(JournalNotes, NameTheLocksUnitAndFallBackToTheLog) {
  enum class Journal { kReads, kFull, kGone };
  struct Case {
    const char* name;
    const std::string* group;  // the program's control group
    Journal journal;
    const char* unit;  // named in the journal's notes; nullptr: none; "": to /dev/log
  };
  const Case cases[] = {
      {"a lock in its unit", &unit_group_, Journal::kReads, kUnit},
      {"a lock in no unit", &plain_group_, Journal::kReads, nullptr},
      {"a journal that takes nothing", &unit_group_, Journal::kFull, ""},
      {"no journal", &unit_group_, Journal::kGone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.journal == Journal::kFull) {
      ASSERT_GT(FillQueue(kJournalSocket), 0);
    }
    if (c.journal == Journal::kGone) ::unlink(kJournalSocket);
    PtyLaunch launch;
    launch.command = {"/bin/sh", "-c", "echo $$ >\"$0/cgroup.procs\" && exec \"$1\"", *c.group, copy_.Path()};
    PtyProgram program(launch);
    ASSERT_TRUE(program.WaitForText(kLockVersionLine)) << program.Transcript();
    const std::string console = ConsoleOf(program.Pid());
    program.Type(std::string(kWrong) + "\r" + std::string(kPassword) + "\r");
    const std::optional<Ending> ending = program.WaitForEnd(60s);
    ASSERT_TRUE(ending) << program.Transcript();
    EXPECT_EQ(ending->ShellStatus(), 0) << program.Transcript();

    // The notes and their priorities: notice, warning, notice.
    const std::pair<std::string, std::string> expected[] = {
        {"lock started on " + console + ", 0 of 4 wrong entries counted", "5"},
        {"wrong entry on " + console + ", 1 of 4", "4"},
        {"unlocked on " + console, "5"},
    };
    const bool to_journal = c.unit == nullptr || c.unit[0] != '\0';
    const std::vector<std::string> journal = TakeDatagrams(journal_, to_journal ? 3 : 0);
    const std::vector<std::string> log = TakeDatagrams(log_, to_journal ? 0 : 3);
    std::vector<std::string> notes;
    for (const std::string& datagram : to_journal ? journal : log) {
      EXPECT_EQ(TypedPieceIn(datagram, {kPassword, kWrong}), "") << datagram << " holds typed keys";
      notes.push_back(datagram);
    }
    ASSERT_EQ(notes.size(), 3u) << "journal: " << journal.size() << ", /dev/log: " << log.size();
    for (std::size_t n = 0; n < notes.size(); ++n) {
      if (to_journal) {
        Fields fields{{"MESSAGE", expected[n].first},
                      {"PRIORITY", expected[n].second},
                      {"SYSLOG_FACILITY", "10"},
                      {"SYSLOG_IDENTIFIER", "tgwguard"},
                      {"SYSLOG_PID", std::to_string(program.Pid())}};
        if (c.unit != nullptr) fields["OBJECT_SYSTEMD_UNIT"] = c.unit;
        EXPECT_EQ(FieldsOf(notes[n]), fields) << notes[n];
      } else {
        // "<priority>Mmm dd hh:mm:ss tgwguard[pid]: text", the facility's number 10.
        const std::string start = "<" + std::to_string(10 * 8 + std::stoi(expected[n].second)) + ">";
        const std::string end = " tgwguard[" + std::to_string(program.Pid()) + "]: " + expected[n].first;
        EXPECT_EQ(notes[n].rfind(start, 0), 0u) << notes[n];
        EXPECT_TRUE(notes[n].ends_with(end)) << notes[n];
      }
    }
    // A journal that took nothing holds only what filled it.
    if (c.journal == Journal::kFull) {
      for (const std::string& datagram : journal) EXPECT_EQ(datagram, "x");
    }
  }
}

}  // namespace
}  // namespace faults
