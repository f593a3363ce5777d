// Tells the system calls of a save of the program file apart: from the first call,
// once armed, that names the program file or its directory, every stop is a step of
// the save, classified by what it does to which file.
#pragma once

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "tests/faults/syscall_tracer.h"

namespace faults {

enum class SaveCall {
  kOther,
  kOpenProgram,      // the program file opened (by its path or /proc/self/exe)
  kReadProgram,
  kWriteProgram,     // a write to the program file itself: never right
  kCreateTemporary,  // a new file made in the program's directory
  kWriteTemporary,   // write, pwrite, copy_file_range, sendfile into the new file
  kSizeTemporary,    // ftruncate, fallocate of the new file
  kModeTemporary,    // fchmod
  kOwnerTemporary,   // fchown
  kSyncTemporary,    // fsync, fdatasync
  kCloseTemporary,
  kRename,
  kLink,
  kRemove,           // unlink
  kOpenDirectory,
  kSyncDirectory,
};

const char* SaveCallName(SaveCall kind);

struct SaveStep {
  int index = 0;           // stops since the save began, from 0
  int occurrence = 0;      // how many calls of this kind began so far, from 1
  SaveCall kind = SaveCall::kOther;
  SyscallStop stop;
  std::string path;        // the path it names, if any
};

class SaveWatcher : public SyscallHook {
 public:
  explicit SaveWatcher(std::string program_path);

  // From now on the next call that names the program's file or directory begins the save.
  void Arm() { armed_ = true; }
  StopAction OnSyscall(const SyscallStop& stop, SyscallControl& control) final;

  // Read once the child has ended.
  const std::vector<SaveStep>& Log() const { return log_; }
  int Steps() const { return static_cast<int>(log_.size()); }
  // Entries of calls of that kind.
  int Count(SaveCall kind) const;
  // One line per call, for failure messages.
  std::string Describe() const;

 protected:
  virtual StopAction OnSaveStep(const SaveStep& step, SyscallControl& control);

 private:
  SaveCall Classify(const SyscallStop& stop, const std::string& path, const std::string& second);
  void Remember(const SaveStep& step);

  std::string program_path_;
  std::string directory_;
  std::atomic<bool> armed_{false};
  bool started_ = false;
  SaveCall current_ = SaveCall::kOther;  // the kind of the call between entry and exit
  std::set<int> program_fds_;
  std::set<int> temporary_fds_;
  std::set<int> directory_fds_;
  int counts_[32] = {};
  std::vector<SaveStep> log_;
};

// Kills the child at one step of the save.
class KillAtStep final : public SaveWatcher {
 public:
  KillAtStep(std::string program_path, int step) : SaveWatcher(std::move(program_path)), step_(step) {}

 protected:
  StopAction OnSaveStep(const SaveStep& step, SyscallControl&) override {
    return step.index == step_ ? StopAction::kKill : StopAction::kContinue;
  }

 private:
  int step_;
};

// Makes the n-th call of a kind fail, or, with `shorten`, do half of what it was
// asked (and the calls of that kind after it fail with `error`, when it is not 0).
class FailCall final : public SaveWatcher {
 public:
  FailCall(std::string program_path, SaveCall kind, int occurrence, int error, bool shorten = false)
      : SaveWatcher(std::move(program_path)), kind_(kind), occurrence_(occurrence), error_(error),
        shorten_(shorten) {}
  bool Injected() const { return injected_; }

 protected:
  StopAction OnSaveStep(const SaveStep& step, SyscallControl& control) override;

 private:
  SaveCall kind_;
  int occurrence_;
  int error_;
  bool shorten_;
  bool injected_ = false;
};

}  // namespace faults
