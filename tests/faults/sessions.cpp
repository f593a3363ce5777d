/*
 * Drives one run of the program on a pseudo-terminal from first prompt to end. The three session
 * functions differ only in arguments, awaited prompt and keys; Drive launches the child, waits for
 * the prompt, types all keys in one go and gathers the ending and output. AwaitChild stands apart
 * and polls /proc for a shell's child.
 */
#include "tests/faults/sessions.h"

#include <fstream>
#include <thread>

namespace faults {

namespace {

SessionResult Drive(const std::string& program, std::vector<std::string> arguments, std::string_view prompt,
                    const std::string& keys, const SessionOptions& options) {
  testing_support::PtyLaunch launch;
  launch.command = {program};
  launch.command.insert(launch.command.end(), arguments.begin(), arguments.end());
  if (options.watcher != nullptr) {
    // The pointer is captured by value, so the watcher itself must outlive the child.
    launch.tracer = [watcher = options.watcher](pid_t child, double& cpu_seconds) {
      return TraceUntilEnd(child, *watcher, cpu_seconds);
    };
  }
  launch.user = options.user;
  testing_support::PtyProgram child(launch);
  SessionResult result;
  if (!child.WaitForText(prompt)) {
    result.problem = "the prompt \"" + std::string(prompt) + "\" never came";
  } else {
    // Nothing touches the program file while the flow waits for keys, so the first
    // call that does after this is the save's.
    if (options.watcher != nullptr) options.watcher->Arm();
    child.Type(keys);
  }
  // Also reached when the prompt never came: nothing was typed then, so a program still waiting
  // for keys uses up the full 180 s.
  result.ending = child.WaitForEnd(180s);
  if (!result.ending) result.problem += " the program did not end";
  result.transcript = child.Transcript();
  result.screen_text = VisibleText(child.Output());
  return result;
}

}  // namespace

pid_t AwaitChild(pid_t shell, pid_t not_this) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
    pid_t child = 0;
    // Only the first pid listed is read, so a newer child behind `not_this` is seen only once
    // `not_this` has left the list.
    if (children >> child && child != not_this) return child;
    std::this_thread::sleep_for(10ms);  // polling /proc: there is nothing to wait on
  }
  return 0;
}

SessionResult SetFirstPassword(const std::string& program, std::string_view password,
                               const SessionOptions& options) {
  const std::string entry = std::string(password) + "\r";
  return Drive(program, {}, kFirstSetupPrompt, entry + entry, options);
}

SessionResult ChangePassword(const std::string& program, std::string_view old_password,
                             std::string_view new_password, const SessionOptions& options) {
  const std::string entry = std::string(new_password) + "\r";
  return Drive(program, {"/RESET"}, kChangePrompt, std::string(old_password) + "\r" + entry + entry, options);
}

SessionResult Unlock(const std::string& program, std::string_view password, const SessionOptions& options) {
  // `password` may carry earlier entries: "bad\rgood" is typed as "bad\rgood\r", two tries in one
  // run.
  return Drive(program, {}, kLockVersionLine, std::string(password) + "\r", options);
}

}  // namespace faults
