/*
 * Builds a JSON plan from DOS commands and input steps, has a Node child process carry it out in
 * the emulator, and reads what that leaves in a results directory. The constructor settles the
 * commands and the files to bring back; the step methods only append to the plan, so they come
 * before Run. Each attempt rewrites the plan and the log in the same temporary directory. Status
 * and File read the results from disk, so they mean something only after a run.
 */
#include "tests/dos/dosbox_x_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace dos_tests {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kPollGap = 50ms;
// Every wait of a step, and what the emulator takes to start and to end.
constexpr int kStepTimeoutMs = 60'000;
constexpr auto kStartAndEnd = 120s;

// Only quotes and backslashes are escaped: C:\A becomes "C:\\A". The text must hold no control
// characters, which JSON forbids raw inside a string.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string StatusFile(int index) { return "STATUS" + std::to_string(index) + ".TXT"; }
// The closing dot keeps the mark of command 1 from being found in that of command 10: "STARTED1."
// is not part of "STARTED10.".
std::string StartMark(int index) { return "STARTED" + std::to_string(index) + "."; }

// Each command, its start marked in DOS's output and its status written by the
// IF ERRORLEVEL lines ("=n", a blank before the '>': DOSBox-X takes a digit
// right before it as a handle to redirect).
std::vector<std::string> BatchLines(const std::vector<std::string>& commands) {
  std::vector<std::string> lines = {"@ECHO OFF"};
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const int index = static_cast<int>(i);
    const std::string label = "C" + std::to_string(i) + "S";
    lines.push_back("ECHO " + StartMark(index));
    lines.push_back(commands[i]);
    // IF ERRORLEVEL n holds for n and anything above it, so the highest comes first: status 3
    // fails the test for 4 and jumps at 3. Counting upwards would send every failure to 1. A
    // status above 4 is recorded as 4.
    for (int status = 4; status >= 1; --status) {
      lines.push_back("IF ERRORLEVEL " + std::to_string(status) + " GOTO " + label + std::to_string(status));
    }
    // Reached only when no test jumped, which leaves status 0.
    lines.push_back("ECHO =0 > " + StatusFile(index));
    lines.push_back("GOTO C" + std::to_string(i) + "END");
    for (int status = 1; status <= 4; ++status) {
      lines.push_back(":" + label + std::to_string(status));
      lines.push_back("ECHO =" + std::to_string(status) + " > " + StatusFile(index));
      // Without this jump the batch would fall into the next label and overwrite the status just
      // written.
      lines.push_back("GOTO C" + std::to_string(i) + "END");
    }
    lines.push_back(":C" + std::to_string(i) + "END");
  }
  return lines;
}

std::string KeyName(char c) {
  if (c == '\r') return "ENTER";
  if (c == ' ') return "SPACE";
  return std::string(1, c);
}

}  // namespace

DosBoxXRun::DosBoxXRun(std::vector<std::string> commands, DosBoxXMachine machine)
    : commands_(std::move(commands)), machine_(std::move(machine)) {
  mkdir(directory_.File("results").c_str(), 0700);
  reads_.push_back("TGWGUARD.EXE");
  // Asked for even if a command never ends; Status then finds no digit and gives -1.
  for (std::size_t i = 0; i < commands_.size(); ++i) reads_.push_back(StatusFile(static_cast<int>(i)));
}

DosBoxXRun& DosBoxXRun::WaitStarted(int index) {
  steps_.push_back("{\"wait_output\": " + Quoted(StartMark(index)) + ", \"timeout_ms\": " +
                   std::to_string(kStepTimeoutMs) + "}");
  return *this;
}

DosBoxXRun& DosBoxXRun::WaitOutput(const std::string& text) {
  steps_.push_back("{\"wait_output\": " + Quoted(text) + ", \"timeout_ms\": " + std::to_string(kStepTimeoutMs) + "}");
  return *this;
}

DosBoxXRun& DosBoxXRun::WaitEnded(int index) {
  steps_.push_back("{\"wait_file\": " + Quoted(StatusFile(index)) + ", \"timeout_ms\": " +
                   std::to_string(kStepTimeoutMs) + "}");
  return *this;
}

DosBoxXRun& DosBoxXRun::Type(const std::string& text) {
  std::string keys;
  // One key per character: "a\r" becomes "a", "ENTER".
  for (const char c : text) keys += (keys.empty() ? "" : ", ") + Quoted(KeyName(c));
  steps_.push_back("{\"keys\": [" + keys + "]}");
  return *this;
}

DosBoxXRun& DosBoxXRun::Chord(std::vector<std::string> keys) {
  std::string names;
  for (const std::string& key : keys) names += (names.empty() ? "" : ", ") + Quoted(key);
  steps_.push_back("{\"chord\": [" + names + "]}");
  return *this;
}

std::string DosBoxXRun::PlanJson() const {
  std::string autoexec;
  for (const std::string& line : BatchLines(commands_)) autoexec += (autoexec.empty() ? "" : ", ") + Quoted(line);
  std::string steps;
  // The steps are JSON objects already; quoting them would turn them into strings.
  for (const std::string& step : steps_) steps += (steps.empty() ? "" : ", ") + step;
  std::string reads;
  for (const std::string& name : reads_) reads += (reads.empty() ? "" : ", ") + Quoted(name);
  const auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
  return "{\"dosbox\": {\"cpu\": {\"cputype\": " + Quoted(machine_.cputype) +
         ", \"core\": \"normal\", \"cycles\": " + Quoted(machine_.cycles) + "}, \"dos\": {\"xms\": " +
         flag(machine_.xms) + ", \"umb\": " + flag(machine_.xms) + ", \"ems\": " + flag(machine_.ems) +
         "}}, \"files\": {\"TGWGUARD.EXE\": " + Quoted(std::string(TGW_DOS_BUILD) + "/TGWGUARD.EXE") +
         "}, \"autoexec\": [" + autoexec + "], \"steps\": [" + steps + "], \"read\": [" + reads + "]}";
}

bool DosBoxXRun::Run() {
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    if (RunOnce()) return true;
    // The match is made on the log text that RunOnce puts into error_, so that text must keep the
    // part naming the error.
    if (attempt == kAttempts || error_.find("RuntimeError:") == std::string::npos) return false;
  }
}

bool DosBoxXRun::RunOnce() {
  steps_done_ = 0;
  const std::string package = TGW_EMULATORS_PACKAGE;
  if (testing_support::ReadWholeFile(package + "/package.json").empty()) {
    error_ = "no emulators package at " + package + ": scripts/install-deps.sh installs it";
    return false;
  }
  const std::string plan = directory_.File("plan.json");
  const std::string results = directory_.File("results");
  testing_support::WriteWholeFile(plan, PlanJson());
  const std::string log = directory_.File("emulator.log");
  const pid_t pid = fork();
  if (pid == 0) {
    // A process group of its own lets the kill at the deadline reach Node and the children that
    // stay in its group.
    setpgid(0, 0);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    execlp("node", "node", TGW_DOSBOX_X_DRIVER, package.c_str(), plan.c_str(), results.c_str(), nullptr);
    // Reached only if Node could not be executed. _exit skips the exit handlers and buffered
    // output copied from the test process.
    _exit(127);
  }
  if (pid < 0) {
    error_ = "could not start node";
    return false;
  }
  // Room for every step to use its full timeout: two steps give 120 + 2 * 60 = 240 seconds.
  const auto deadline = Clock::now() + kStartAndEnd + std::chrono::milliseconds(kStepTimeoutMs) * steps_.size();
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(-pid, SIGKILL);
      // Collects the killed child, which would otherwise stay a zombie.
      waitpid(pid, &status, 0);
      error_ = "the emulator never ended: " + testing_support::ReadWholeFile(log).substr(0, 2000);
      return false;
    }
    std::this_thread::sleep_for(kPollGap);
  }
  const std::string steps = testing_support::ReadWholeFile(results + "/steps.txt");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || steps.empty()) {
    // Node prints the failing source line before the error itself: the end says why.
    const std::string said = testing_support::ReadWholeFile(log);
    // A log of 5000 bytes is cut from 3000 on; a short one is taken from 0, as the unsigned
    // subtraction would wrap.
    error_ = "the driver failed: " + steps + said.substr(said.size() > 2000 ? said.size() - 2000 : 0);
    return false;
  }
  // Steps on by the five characters of "done\n", so each is counted once.
  for (std::size_t at = 0; (at = steps.find("done\n", at)) != std::string::npos; at += 5) ++steps_done_;
  return true;
}

int DosBoxXRun::Status(int index) const {
  const std::string text = File(StatusFile(index));
  const std::size_t at = text.find('=');
  // "=3 " gives 3; a missing file, or one without a digit after the '=', gives -1.
  if (at == std::string::npos || at + 1 >= text.size() || text[at + 1] < '0' || text[at + 1] > '9') return -1;
  return text[at + 1] - '0';
}

std::string DosBoxXRun::File(const std::string& name) const {
  return testing_support::ReadWholeFile(directory_.File("results") + "/" + name);
}

}  // namespace dos_tests
