/*
 * Follows a save through the system calls the traced program makes and sorts each into a kind.
 * Recording begins with the first call that names the program file, its directory or something in
 * it while the watcher is armed. At a call's entry OnSyscall classifies it by path or by
 * descriptor, and Remember keeps the descriptor sets that later calls are judged by. Each step
 * then goes to the OnSaveStep hook, where FailCall halves or fails a chosen occurrence.
 */
#include "tests/faults/save_watcher.h"

#include <fcntl.h>
#include <sys/syscall.h>

namespace faults {

namespace {

struct KindName {
  SaveCall kind;
  const char* name;
};

constexpr KindName kKindNames[] = {
    {SaveCall::kOther, "other"},
    {SaveCall::kOpenProgram, "open program"},
    {SaveCall::kReadProgram, "read program"},
    {SaveCall::kWriteProgram, "write program"},
    {SaveCall::kCreateTemporary, "create temporary"},
    {SaveCall::kWriteTemporary, "write temporary"},
    {SaveCall::kSizeTemporary, "size temporary"},
    {SaveCall::kModeTemporary, "mode temporary"},
    {SaveCall::kOwnerTemporary, "owner temporary"},
    {SaveCall::kSyncTemporary, "sync temporary"},
    {SaveCall::kCloseTemporary, "close temporary"},
    {SaveCall::kRename, "rename"},
    {SaveCall::kLink, "link"},
    {SaveCall::kRemove, "remove"},
    {SaveCall::kOpenDirectory, "open directory"},
    {SaveCall::kSyncDirectory, "sync directory"},
};

// Calls that move bytes, with the argument holding the descriptor written to and the
// one holding the byte count (-1: none that can be halved).
struct ByteCall {
  long number;
  int target;
  int count;
  bool writes;
};

// For a call that copies between two descriptors the target is the destination, so copying from
// the program to the temporary file counts as a write of the latter and not as a read of the
// program.
constexpr ByteCall kByteCalls[] = {
    {SYS_read, 0, 2, false},           {SYS_pread64, 0, 2, false},
    {SYS_readv, 0, -1, false},         {SYS_preadv, 0, -1, false},
    {SYS_write, 0, 2, true},           {SYS_pwrite64, 0, 2, true},
    {SYS_writev, 0, -1, true},         {SYS_pwritev, 0, -1, true},
    {SYS_pwritev2, 0, -1, true},       {SYS_copy_file_range, 2, 4, true},
    {SYS_sendfile, 0, 3, true},        {SYS_splice, 2, 4, true},
};

const ByteCall* FindByteCall(long number) {
  for (const ByteCall& call : kByteCalls) {
    if (call.number == number) return &call;
  }
  return nullptr;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool IsOpen(long number) {
  return number == SYS_open || number == SYS_openat || number == SYS_openat2 || number == SYS_creat;
}

// Open flags; openat2 keeps them in a structure, whose first field they are.
long OpenFlags(const SyscallStop& stop) {
  if (stop.number == SYS_creat) return O_CREAT | O_WRONLY | O_TRUNC;
  if (stop.number == SYS_open) return static_cast<long>(stop.args[1]);
  if (stop.number == SYS_openat) return static_cast<long>(stop.args[2]);
  return 0;
}

// A descriptor is an int in a 64-bit register, and only its low half counts: 0xFFFFFF9C and its
// sign-extended form both give -100, the AT_FDCWD value.
int Descriptor(std::uint64_t argument) { return static_cast<int>(static_cast<std::int64_t>(argument)); }

}  // namespace

const char* SaveCallName(SaveCall kind) {
  for (const KindName& entry : kKindNames) {
    if (entry.kind == kind) return entry.name;
  }
  return "?";
}

// directory_ is derived from the member, not from the parameter already moved away, so
// program_path_ has to be declared first.
SaveWatcher::SaveWatcher(std::string program_path)
    : program_path_(std::move(program_path)), directory_(DirectoryOf(program_path_)) {}

// Judges opens by path and flags, and reads, writes, syncs and closes by descriptor, so it depends
// on Remember having seen the earlier opens. Renames, links and removals count whatever they name.
SaveCall SaveWatcher::Classify(const SyscallStop& stop, const std::string& path, const std::string& second) {
  const auto in = [](const std::set<int>& fds, std::uint64_t argument) {
    return fds.count(Descriptor(argument)) != 0;
  };
  if (IsOpen(stop.number)) {
    const long flags = OpenFlags(stop);
    if (path == program_path_ || path == "/proc/self/exe") {
      return (flags & O_ACCMODE) == O_RDONLY ? SaveCall::kOpenProgram : SaveCall::kWriteProgram;
    }
    // O_TMPFILE is several bits, one of them O_DIRECTORY, so the whole mask is compared. This test
    // comes before the one for the directory because such an open passes the directory itself as
    // its path.
    if ((flags & __O_TMPFILE) == __O_TMPFILE) return SaveCall::kCreateTemporary;
    if (path == directory_) return SaveCall::kOpenDirectory;
    if (DirectoryOf(path) == directory_ && (flags & O_CREAT) != 0) return SaveCall::kCreateTemporary;
    return SaveCall::kOther;
  }
  if (const ByteCall* call = FindByteCall(stop.number)) {
    if (!call->writes) return in(program_fds_, stop.args[call->target]) ? SaveCall::kReadProgram : SaveCall::kOther;
    if (in(temporary_fds_, stop.args[call->target])) return SaveCall::kWriteTemporary;
    return in(program_fds_, stop.args[call->target]) ? SaveCall::kWriteProgram : SaveCall::kOther;
  }
  switch (stop.number) {
    case SYS_ftruncate:
    case SYS_fallocate:
      return in(temporary_fds_, stop.args[0]) ? SaveCall::kSizeTemporary : SaveCall::kOther;
    case SYS_fchmod:
      return in(temporary_fds_, stop.args[0]) ? SaveCall::kModeTemporary : SaveCall::kOther;
    case SYS_fchown:
      return in(temporary_fds_, stop.args[0]) ? SaveCall::kOwnerTemporary : SaveCall::kOther;
    case SYS_fchownat:
      return in(temporary_fds_, stop.args[0]) || DirectoryOf(path) == directory_ ? SaveCall::kOwnerTemporary
                                                                                 : SaveCall::kOther;
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_sync_file_range:
      if (in(temporary_fds_, stop.args[0])) return SaveCall::kSyncTemporary;
      return in(directory_fds_, stop.args[0]) ? SaveCall::kSyncDirectory : SaveCall::kOther;
    case SYS_close:
      return in(temporary_fds_, stop.args[0]) ? SaveCall::kCloseTemporary : SaveCall::kOther;
    case SYS_rename:
    case SYS_renameat:
    case SYS_renameat2:
      return SaveCall::kRename;
    case SYS_link:
    case SYS_linkat:
      return SaveCall::kLink;
    case SYS_unlink:
    case SYS_unlinkat:
      return SaveCall::kRemove;
    default:
      break;
  }
  (void)second;
  return SaveCall::kOther;
}

void SaveWatcher::Remember(const SaveStep& step) {
  const SyscallStop& stop = step.stop;
  if (step.stop.entry) {
    // Dropped at entry, before the kernel can hand the number out again; the close itself has been
    // classified by then, so it still counts as one of the temporary file.
    if (stop.number == SYS_close) {
      const int fd = Descriptor(stop.args[0]);
      program_fds_.erase(fd);
      temporary_fds_.erase(fd);
      directory_fds_.erase(fd);
    }
    return;
  }
  // The new descriptor is known only on return, and a failed open has none to add.
  if (!IsOpen(stop.number) || stop.result < 0) return;
  const int fd = static_cast<int>(stop.result);
  if (step.kind == SaveCall::kOpenProgram || step.kind == SaveCall::kWriteProgram) program_fds_.insert(fd);
  if (step.kind == SaveCall::kCreateTemporary) temporary_fds_.insert(fd);
  if (step.kind == SaveCall::kOpenDirectory) directory_fds_.insert(fd);
}

StopAction SaveWatcher::OnSyscall(const SyscallStop& stop, SyscallControl& control) {
  std::string path;
  std::string second;
  if (stop.entry) {
    // Paths are read at entry only, so a step logged on return has an empty one.
    path = PathArgument(stop, control);
    second = PathArgument(stop, control, true);
    // A name relative to a descriptor of the directory.
    if (!path.empty() && path[0] != '/' && stop.number != SYS_open && directory_fds_.count(Descriptor(stop.args[0]))) {
      path = directory_ + "/" + path;
    }
    if (!started_) {
      const auto names_ours = [this](const std::string& p) {
        return p == program_path_ || p == "/proc/self/exe" || p == directory_ || DirectoryOf(p) == directory_;
      };
      if (!armed_ || !(names_ours(path) || names_ours(second))) return StopAction::kContinue;
      started_ = true;
    }
  } else if (!started_) {
    return StopAction::kContinue;
  }
  SaveStep step;
  step.index = Steps();
  step.stop = stop;
  step.path = path;
  if (stop.entry) {
    // The kind is kept for the return of the same call, and counts grow at entry alone: both stops
    // of the third write to the temporary file carry occurrence 3.
    current_ = Classify(stop, path, second);
    ++counts_[static_cast<int>(current_)];
  }
  step.kind = current_;
  step.occurrence = counts_[static_cast<int>(current_)];
  Remember(step);
  log_.push_back(step);
  return OnSaveStep(step, control);
}

StopAction SaveWatcher::OnSaveStep(const SaveStep&, SyscallControl&) { return StopAction::kContinue; }

int SaveWatcher::Count(SaveCall kind) const { return counts_[static_cast<int>(kind)]; }

std::string SaveWatcher::Describe() const {
  std::string text;
  for (const SaveStep& step : log_) {
    if (!step.stop.entry) continue;
    text += std::to_string(step.index) + " " + SyscallName(step.stop.number) + " [" + SaveCallName(step.kind) + "]";
    if (!step.path.empty()) text += " " + step.path;
    text += "\n";
  }
  return text;
}

StopAction FailCall::OnSaveStep(const SaveStep& step, SyscallControl& control) {
  if (!step.stop.entry || step.kind != kind_ || step.occurrence < occurrence_) return StopAction::kContinue;
  if (shorten_ && step.occurrence == occurrence_) {
    const ByteCall* call = FindByteCall(step.stop.number);
    // Half of 4096 is 2048; a count of 1 is left alone, as half of it would be 0, and so is a call
    // without a single count.
    if (call != nullptr && call->count >= 0 && step.stop.args[call->count] > 1) {
      control.SetArgument(call->count, step.stop.args[call->count] / 2);
      injected_ = true;
    }
    return StopAction::kContinue;
  }
  // Without shortening just the chosen occurrence fails. With it the return above spares that one
  // and each later call fails: for occurrence 3, call 3 is halved and calls 4, 5 and on get the
  // error.
  if (error_ != 0 && (shorten_ || step.occurrence == occurrence_)) {
    control.FailWith(error_);
    injected_ = true;
  }
  return StopAction::kContinue;
}

}  // namespace faults
