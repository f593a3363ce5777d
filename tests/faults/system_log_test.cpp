// The system log, as the real program writes it where there is no journal: in a
// mount namespace of the test's own, /dev/log is a socket the test reads, and /run
// has no journal's socket (journal_notes_test gives it one). Every start of the
// lock, wrong entry (with its number of four), halt, unlock, first setup and
// password change is noted in the authentication facility with the console's name,
// and no entry or part of one ever is; a log that takes nothing changes nothing of
// the lock.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "tests/faults/caught_notes.h"
#include "tests/faults/sessions.h"
#include "tests/support/private_mounts.h"

namespace faults {
namespace {

// Typed keys no note could hold by chance: three bytes of any would be found.
constexpr std::string_view kPassword = "Xy3Wt5Rn";
constexpr std::string_view kNewPassword = "Bn6Lg9Fd";
constexpr std::string_view kWrong[] = {"Zq4Jh8", "Mv7Kp2", "Gc5Tb1", "Hd8Sf3"};
constexpr int kAuthPrivate = 10;  // the facility's number

struct Note {
  int facility = -1;
  std::string text;  // after "tgwguard[pid]: "
  std::string whole;
};

// "<priority>Mmm dd hh:mm:ss tgwguard[pid]: text".
Note Parse(const std::string& datagram) {
  Note note;
  note.whole = datagram;
  const std::size_t close = datagram.find('>');
  if (datagram.empty() || datagram[0] != '<' || close == std::string::npos) return note;
  note.facility = std::stoi(datagram.substr(1, close - 1)) / 8;
  const std::size_t identity = datagram.find(" tgwguard[", close);
  const std::size_t text = identity == std::string::npos ? identity : datagram.find("]: ", identity);
  if (text != std::string::npos) note.text = datagram.substr(text + 3);
  return note;
}

std::vector<Note> TakeNotes(int log, std::size_t count) {
  std::vector<Note> notes;
  for (const std::string& datagram : TakeDatagrams(log, count)) notes.push_back(Parse(datagram));
  return notes;
}

std::string Replaced(std::string text, const std::string& console) {
  const std::size_t at = text.find("%T");
  if (at != std::string::npos) text.replace(at, 2, console);
  return text;
}

class SystemLog : public LogHeldTest {
 protected:
  ProgramCopy copy_{CopyOptions{}.WithPortableHash()};
};

TEST_F(SystemLog, EveryAttemptIsNotedWithItsConsoleAndNoEntry) {
  auto entry = [](std::string_view typed) { return std::string(typed) + "\r"; };
  struct Step {
    const char* name;
    std::vector<std::string> command;  // after the program
    std::string_view prompt;
    std::string keys;
    std::string_view until;  // what shows once the notes are sent; empty: the end
    int status;  // at the end
    std::vector<std::string> notes;  // %T: the console
  };
  const std::string two_runs = "\"$0\" \"$@\"; \"$0\" \"$@\"";
  const Step steps[] = {
      {"first setup", {}, kFirstSetupPrompt, entry(kPassword) + entry(kPassword), "", 0, {"password set on %T (first setup)"}},
      {"two wrong entries, then the password",
       {},
       kLockVersionLine,
       entry(kWrong[0]) + entry(kWrong[1]) + entry(kPassword),
       "",
       0,
       {"lock started on %T, 0 of 4 wrong entries counted", "wrong entry on %T, 1 of 4",
        "wrong entry on %T, 2 of 4", "unlocked on %T"}},
      {"a wrong old password", {"/RESET"}, kChangePrompt, entry(kWrong[2]), "", 1,
       {"password change refused on %T: the old password was wrong"}},
      {"a password change", {"/RESET"}, kChangePrompt, entry(kPassword) + entry(kNewPassword) + entry(kNewPassword), "", 0,
       {"password changed on %T"}},
      {"four wrong entries, and the lock started again in its halt",
       {},
       kLockVersionLine,
       entry(kWrong[0]) + entry(kWrong[1]) + entry(kWrong[2]) + entry(kWrong[3]),
       "Reboot System.",
       0,
       {"lock started on %T, 0 of 4 wrong entries counted", "wrong entry on %T, 1 of 4", "wrong entry on %T, 2 of 4",
        "wrong entry on %T, 3 of 4", "wrong entry on %T, 4 of 4", "halted on %T after 4 wrong entries, until the machine restarts",
        "lock started on %T while it is halted: halted again"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    PtyLaunch launch;
    const bool halts = !step.until.empty();
    launch.command = halts ? std::vector<std::string>{"/bin/sh", "-c", two_runs, copy_.Path()}
                           : std::vector<std::string>{copy_.Path()};
    launch.command.insert(launch.command.end(), step.command.begin(), step.command.end());
    PtyProgram program(launch);
    ASSERT_TRUE(program.WaitForText(step.prompt)) << program.Transcript();
    const std::string console = ConsoleOf(program.Pid());
    program.Type(step.keys);
    if (halts) {
      ASSERT_TRUE(program.WaitForText(step.until)) << program.Transcript();
      const std::size_t from = program.OutputSize();
      const pid_t first = AwaitChild(program.Pid());
      ASSERT_NE(first, 0);
      kill(first, SIGKILL);
      ASSERT_TRUE(program.WaitForBytes(step.until, from)) << program.Transcript();
    } else {
      const std::optional<Ending> ending = program.WaitForEnd(60s);
      ASSERT_TRUE(ending) << program.Transcript();
      EXPECT_EQ(ending->ShellStatus(), step.status) << program.Transcript();
    }

    const std::vector<Note> notes = TakeNotes(log_, step.notes.size());
    std::vector<std::string> texts;
    for (const Note& note : notes) {
      texts.push_back(note.text);
      EXPECT_EQ(note.facility, kAuthPrivate) << note.whole;
      EXPECT_EQ(TypedPieceIn(note.whole, {kPassword, kNewPassword, kWrong[0], kWrong[1], kWrong[2], kWrong[3]}), "")
          << note.whole << " holds typed keys";
    }
    std::vector<std::string> expected;
    for (const std::string& text : step.notes) expected.push_back(Replaced(text, console));
    EXPECT_EQ(texts, expected);
  }
}

// With no log daemon, and with a journal and a log whose queues are full and that
// read nothing, the lock paints, counts and unlocks as ever, without waiting.
TEST_F(SystemLog, ALogThatTakesNothingChangesNothing) {
  const SessionResult setup = SetFirstPassword(copy_.Path(), kPassword);
  ASSERT_TRUE(setup.ending && setup.ending->ShellStatus() == 0) << setup.problem << setup.transcript;
  std::string why;
  const int journal = testing_support::CatchJournal(why);
  ASSERT_GE(journal, 0) << why;
  struct Case {
    const char* name;
    bool sockets_gone;
  };
  for (const Case& c : {Case{"a journal and a log that read nothing", false}, Case{"no log at all", true}}) {
    SCOPED_TRACE(c.name);
    for (const char* socket : {"/run/systemd/journal/socket", "/dev/log"}) {
      if (c.sockets_gone) {
        ::unlink(socket);
      } else {
        // Fill its queue: the kernel takes no more datagrams for it.
        ASSERT_GT(FillQueue(socket), 0) << socket;
      }
    }
    const SessionResult lock = Unlock(copy_.Path(), std::string(kWrong[0]) + "\r" + std::string(kPassword));
    ASSERT_TRUE(lock.ending) << lock.problem << lock.transcript;
    EXPECT_EQ(lock.ending->ShellStatus(), 0) << lock.transcript;
  }
  ::close(journal);
}

}  // namespace
}  // namespace faults
