// The password record in the real built program: its marker, and loading and saving
// it on scratch copies, including the ways a save must fail and change nothing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "store/password_store.h"
#include "tests/store/store_scratch.h"
#include "tests/support/program_copy.h"

namespace {

using namespace store_testing;

using testing_support::kFactoryRecord;
// The whole directory listing is compared with this one name, so a temporary left behind under any
// name shows.
const std::string kName = "tgwguard";

using testing_support::CopyOptions;
using testing_support::ProgramCopy;

// The mask drops the file type but keeps the set-user-id, set-group-id and sticky bits, so a lost
// 04000 shows as 0751 against 04751.
mode_t ModeOf(const std::string& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// The marker takes four bytes and the record the thirty behind it: a marker at offset 1000 puts
// the record at 1004 to 1033. An ASSERT that fails here ends only this helper, not the test that
// called it.
void ExpectMarkerOnceBeforeTheFactoryRecord(const Bytes& bytes) {
  const std::vector<std::size_t> markers = MarkerOffsets(bytes);
  ASSERT_EQ(markers.size(), 1u);
  ASSERT_LE(markers[0] + 4 + kFactoryRecord.size(), bytes.size());
  EXPECT_EQ(std::string(bytes.begin() + markers[0] + 4, bytes.begin() + markers[0] + 34),
            kFactoryRecord);
}

// Stripping must neither drop nor double the marker, so the check runs on the program as built and
// on a stripped copy. strip writes to its own file through -o and leaves the built program as it
// was.
TEST(ProgramFile, HoldsTheMarkerOnceBeforeTheFactoryRecord) {
  ExpectMarkerOnceBeforeTheFactoryRecord(ReadWhole(TGW_BINARY));
  ScratchDirectory directory;
  const std::string stripped = directory.File("stripped");
  const std::string command =
      std::string("strip --strip-all -o '") + stripped + "' '" + TGW_BINARY + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const Bytes bytes = ReadWhole(stripped);
  // A copy no smaller than the original would mean that strip removed nothing, and the second
  // check would only repeat the first.
  EXPECT_LT(bytes.size(), ReadWhole(TGW_BINARY).size());
  ExpectMarkerOnceBeforeTheFactoryRecord(bytes);
}

// Expects `after` to equal `before` except for the record's first bytes, which hold
// `verifier` and its zero byte.
void ExpectOnlyTheRecordChanged(const Bytes& before, const Bytes& after, std::int32_t position,
                                const store::Verifier& verifier) {
  ASSERT_EQ(after.size(), before.size());
  // The position counts from 1. Position 1005 with a verifier of 29 characters gives start 1004
  // and end 1034: the text at 1004 to 1032 and its zero byte at 1033.
  const std::size_t start = static_cast<std::size_t>(position) - 1;
  const std::size_t end = start + verifier.length + 1;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (i >= start && i < end) continue;
    ASSERT_EQ(after[i], before[i]) << "byte " << i << " changed outside the written range";
  }
  EXPECT_EQ(std::string(after.begin() + start, after.begin() + end - 1), verifier.View());
  EXPECT_EQ(after[end - 1], 0);
  EXPECT_EQ(MarkerOffsets(after).size(), 1u);
}

// A save works through a temporary file beside the program, so owner and mode survive only if the
// save carries them over. The second save shows that a file already replaced once can be loaded
// and saved again.
TEST(ProgramFile, SavingRewritesOnlyTheRecordAndKeepsTheFile) {
  ProgramCopy program(CopyOptions::WithMode(04751));
  const bool root = geteuid() == 0;
  if (root) {
    // A change of owner clears the set-user-id bit; put it back.
    ASSERT_EQ(chown(program.Path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(program.Path().c_str(), 04751), 0);
  }
  const platform::FilePath file = PathOf(program.Path());

  store::Verifier loaded;
  store::LoadedRecord record;
  ASSERT_EQ(store::LoadPassword(file, loaded, record).status, store::StoreStatus::kOk);
  EXPECT_EQ(loaded.length, 0u) << "the factory record holds no password";
  const Bytes factory = ReadWhole(program.Path());
  // Past the 4 bytes of the marker, and 1 more to turn the 0-based offset into a 1-based position:
  // marker at 1000, position 1005.
  EXPECT_EQ(record.position, static_cast<std::int32_t>(MarkerOffsets(factory)[0] + 4 + 1));

  // A first setup, then a change: each rewrites the record in place.
  Bytes before = factory;
  for (const char* password : {"secret", "other"}) {
    SCOPED_TRACE(password);
    store::Verifier made;
    ASSERT_TRUE(store::MakeVerifier(password, made));
    // A save accepts only the file its record was loaded from, unchanged since, so each round
    // loads before it saves.
    ASSERT_EQ(store::LoadPassword(file, loaded, record).status, store::StoreStatus::kOk);
    const store::StoreResult saved = store::SavePassword(file, record, made);
    ASSERT_EQ(saved.status, store::StoreStatus::kOk)
        << saved.error.operation << ": " << std::strerror(saved.error.code);

    const Bytes after = ReadWhole(program.Path());
    ExpectOnlyTheRecordChanged(before, after, record.position, made);
    EXPECT_EQ(ModeOf(program.Path()), 04751u);
    struct stat status {};
    stat(program.Path().c_str(), &status);
    if (root) {
      EXPECT_EQ(status.st_uid, kNobody);
    }
    EXPECT_EQ(program.Entries(), std::vector<std::string>{kName})
        << "a temporary file was left";

    ASSERT_EQ(store::LoadPassword(file, loaded, record).status, store::StoreStatus::kOk);
    EXPECT_EQ(loaded.View(), made.View());
    // The second round compares with the file as the first save left it, not with the factory's.
    before = after;
  }
  // The password set last matches whatever its case, and the one it replaced no longer does.
  EXPECT_TRUE(store::VerifyPassword("OTHER", loaded.View()));
  EXPECT_FALSE(store::VerifyPassword("SECRET", loaded.View()));
  // The record's bytes behind the verifier keep what the factory put there.
  const std::size_t tail = static_cast<std::size_t>(record.position) - 1 + loaded.length + 1;
  // Compares from just after the verifier's zero byte to the end of the 30-byte record: with the
  // record at offset 1004, a verifier of 20 characters would leave 1025 to 1033. This holds only
  // if the first save wrote no longer a text than the last, whose remains would otherwise stand
  // here.
  EXPECT_TRUE(std::equal(before.begin() + tail, before.begin() + record.position - 1 + 30,
                         factory.begin() + tail));
}

// A failed system call gives kFileError with its errno; a readable file without a marker gives
// kMarkerMissing with code 0. On Linux a directory can be opened for reading and only the read
// fails, with EISDIR.
TEST(ProgramFile, LoadReportsFilesThatHoldNoRecord) {
  ScratchDirectory directory;
  WriteWhole(directory.File("empty"), {});
  WriteWhole(directory.File("short"), {0x96, 0x97, 0x98});
  std::filesystem::create_directory(directory.File("folder"));
  struct Case {
    std::string name;
    store::StoreStatus status;
    int code;
  };
  const Case cases[] = {
      {"absent", store::StoreStatus::kFileError, ENOENT},
      {"empty", store::StoreStatus::kMarkerMissing, 0},
      {"short", store::StoreStatus::kMarkerMissing, 0},
      {"folder", store::StoreStatus::kFileError, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with values that a failed load must clear; a position left standing could pass for a
    // loaded record in a later save.
    store::LoadedRecord record{7, {1, 2, 3, 4, 5}};
    store::Verifier verifier;
    const store::StoreResult result = store::LoadPassword(PathOf(directory.File(c.name)), verifier, record);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.error.code, c.code);
    EXPECT_EQ(record.position, 0);
    EXPECT_EQ(verifier.length, 0u);
  }
  // The program file is opened for reading only: a missing one is not created.
  EXPECT_FALSE(std::filesystem::exists(directory.File("absent")));
}

// The verifier is a valid one, so the refusal has to come from the record, which no load has
// filled.
TEST(ProgramFile, SaveWithoutALoadChangesNothing) {
  ProgramCopy program;
  const Bytes before = ReadWhole(program.Path());
  store::Verifier verifier;
  ASSERT_TRUE(store::MakeVerifier("secret", verifier));
  EXPECT_EQ(store::SavePassword(PathOf(program.Path()), store::LoadedRecord{}, verifier).status,
            store::StoreStatus::kFileError);
  EXPECT_EQ(ReadWhole(program.Path()), before);
}

// A save writes only into the file it loaded from, and only behind the marker.
TEST(ProgramFile, SaveRefusesAFileThatIsNotTheOneLoaded) {
  // Each change runs between the load and the save and gets the record's 0-based offset. The
  // lambdas capture nothing, which lets them convert to a plain function pointer.
  struct Case {
    const char* name;
    void (*change)(const std::string& path, std::size_t record_offset);
  };
  const Case cases[] = {
      {"another program renamed over it",
       [](const std::string& path, std::size_t) {
         const std::string other = path + ".new";
         Bytes bytes = ReadWhole(path);
         bytes.insert(bytes.begin(), 4096, 0x90);  // a build whose record lies elsewhere
         WriteWhole(other, bytes);
         // The path now names a different file with its record 4096 bytes further on, so a write
         // at the loaded position would hit other bytes.
         ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
       }},
      {"changed in place",
       [](const std::string& path, std::size_t) {
         Bytes bytes = ReadWhole(path);
         bytes[100] ^= 0xFF;
         WriteWhole(path, bytes);
       }},
      {"marker damaged in place, size and time put back",
       [](const std::string& path, std::size_t record_offset) {
         struct stat status {};
         ASSERT_EQ(stat(path.c_str(), &status), 0);
         Bytes bytes = ReadWhole(path);
         bytes[record_offset - 4] = 0;
         WriteWhole(path, bytes);
         // utimensat takes the access time first, then the modification time. With these put back
         // and the length unchanged, neither size nor modification time gives the change away.
         const timespec times[2] = {status.st_atim, status.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramCopy program;
    const platform::FilePath file = PathOf(program.Path());
    store::Verifier verifier;
    store::LoadedRecord record;
    ASSERT_EQ(store::LoadPassword(file, verifier, record).status, store::StoreStatus::kOk);
    c.change(program.Path(), static_cast<std::size_t>(record.position) - 1);
    // Read after the change, so that the comparison below shows only what the save did.
    const Bytes before = ReadWhole(program.Path());
    ASSERT_TRUE(store::MakeVerifier("secret", verifier));
    const store::StoreResult saved = store::SavePassword(file, record, verifier);
    EXPECT_EQ(saved.status, store::StoreStatus::kFileError);
    EXPECT_EQ(saved.error.code, platform::kNotTheFileRead);
    EXPECT_EQ(ReadWhole(program.Path()), before);
    EXPECT_EQ(program.Entries(), std::vector<std::string>{kName});
  }
}

// Loads and saves in an unprivileged child; tells how each went.
std::string LoadAndSaveAsUnprivileged(const std::string& path) {
  // The steps report by text, because an assertion that fails in a child process does not reach
  // the parent's test result. Load and save both run in the child and so both meet the
  // unprivileged user's permissions. A refused save comes back as the operation, a colon and the
  // system's message.
  return RunUnprivileged([&path] {
    store::Verifier verifier;
    store::LoadedRecord record;
    const store::StoreResult loaded = store::LoadPassword(PathOf(path), verifier, record);
    if (loaded.status != store::StoreStatus::kOk) return std::string("load failed");
    if (!store::MakeVerifier("secret", verifier)) return std::string("no verifier");
    const store::StoreResult saved = store::SavePassword(PathOf(path), record, verifier);
    if (saved.status == store::StoreStatus::kOk) return std::string("saved");
    if (saved.status != store::StoreStatus::kFileError) return std::string("marker missing");
    return std::string(saved.error.operation) + ": " + std::strerror(saved.error.code);
  });
}

// The expected text names the step that must fail: without a writable directory no temporary file
// can be made, and with one the save must still stop at the file's own mode.
TEST(ProgramFile, ASaveTheUserMayNotMakeFailsAndLeavesTheFileAsItWas) {
  struct Case {
    const char* name;
    mode_t file_mode;
    bool directory_writable;
    std::string outcome;
  };
  const std::string denied = std::strerror(EACCES);
  const Case cases[] = {
      {"writable file in a directory that is not", 0666, false,
       "create a temporary file beside: " + denied},
      // The directory would allow the rename; the file's own mode must still win.
      {"read-only file in a writable directory", 0444, true, "write: " + denied},
  };
  const bool root = geteuid() == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramCopy program(CopyOptions::WithMode(c.file_mode));
    // As root the child runs as user 65534, who is given the directory to be able to write in it.
    // Without root the runner owns the directory, so the other case takes away its write bit
    // instead.
    if (c.directory_writable && root) {
      ASSERT_EQ(chown(program.Directory().c_str(), kNobody, kNobody), 0);
    }
    if (!c.directory_writable && !root) {
      ASSERT_EQ(chmod(program.Directory().c_str(), 0555), 0);
    }
    const Bytes before = ReadWhole(program.Path());
    EXPECT_EQ(LoadAndSaveAsUnprivileged(program.Path()), c.outcome);
    EXPECT_EQ(ReadWhole(program.Path()), before);
    EXPECT_EQ(ModeOf(program.Path()), c.file_mode);
    EXPECT_EQ(program.Entries(), std::vector<std::string>{kName});
  }
}

TEST(ReplaceRange, PatchesAcrossCopyChunksAndRefusesARangeOutsideTheFile) {
  ScratchDirectory directory;
  const std::string path = directory.File("file");
  Bytes before(200000);
  // 251 does not divide the 65536 bytes of a copy chunk: offset 65536 holds 25 where offset 0
  // holds 0, so a chunk copied to the wrong place shows.
  for (std::size_t i = 0; i < before.size(); ++i) before[i] = static_cast<std::uint8_t>(i % 251);
  WriteWhole(path, before);
  const std::uint8_t bytes[4] = {0xF1, 0xF2, 0xF3, 0xF4};
  const std::int64_t size = static_cast<std::int64_t>(before.size());
  // A negative start, four bytes from 199997 whose last would fall at 200000, just past the end,
  // then a start at the end and one beyond it.
  for (const std::int64_t offset : {std::int64_t{-1}, size - 3, size, size + 1000}) {
    platform::FileError error;
    EXPECT_FALSE(platform::ReplaceRange(PathOf(path), offset, bytes, sizeof bytes, error))
        << offset;
    EXPECT_EQ(ReadWhole(path), before);
  }
  // Ranges at the start, across the boundary of 64 KiB copy chunks, and at the end.
  Bytes expected = before;
  for (const std::int64_t offset : {std::int64_t{0}, std::int64_t{65534}, size - 4}) {
    platform::FileError error;
    ASSERT_TRUE(platform::ReplaceRange(PathOf(path), offset, bytes, sizeof bytes, error)) << offset;
    // The patches add up, since each call works on the file the last one left. The one at 65534
    // puts two bytes on either side of the boundary at 65536.
    std::copy(std::begin(bytes), std::end(bytes), expected.begin() + offset);
    EXPECT_EQ(ReadWhole(path), expected) << offset;
  }
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"file"});
}

// A save of root clears away what killed saves left beside the program, and only
// that: regular files with a save's temporary name, of the program's owner, that
// nothing holds open.
TEST(ReplaceRange, ASaveOfRootRemovesOnlyItsOwnStaleTemporaries) {
  if (geteuid() != 0) GTEST_SKIP() << "the clearing is root's; needs root";
  ScratchDirectory directory;
  const std::string path = directory.File("tgwguard");
  Bytes before(1000, 0x41);
  WriteWhole(path, before);
  struct Left {
    const char* name;
    bool removed;
  };
  // Each entry that must stay misses a condition for removal. A save's random part is six letters
  // or digits, so tooLong7 with eight and ab-def with its dash do not count.
  const Left left[] = {
      {".tgwguard.Ab3dE9", true},    // a killed save's copy
      {".tgwguard.0wnEr2", false},   // another user's
      {".tgwguard.0penF1", false},   // held open
      {".tgwguard.d1rect", false},   // a directory
      {".tgwguard.l1nked", false},   // a symbolic link
      {".tgwguard.tooLong7", false}, // another name
      {".tgwguard.ab-def", false},   // not a save's random part
      {".other.Ab3dE9", false},      // another program's
  };
  for (const Left& file : left) {
    const std::string at = directory.File(file.name);
    if (std::string_view(file.name) == ".tgwguard.d1rect") {
      ASSERT_EQ(mkdir(at.c_str(), 0700), 0);
    } else if (std::string_view(file.name) == ".tgwguard.l1nked") {
      // The link points to the program itself, a regular file of the right owner, so a check that
      // followed the link would take it for removable.
      ASSERT_EQ(symlink("tgwguard", at.c_str()), 0);
    } else {
      WriteWhole(at, Bytes(10, 0x42));
    }
  }
  ASSERT_EQ(chown(directory.File(".tgwguard.0wnEr2").c_str(), kNobody, kNobody), 0);
  // Has to stay open across ReplaceRange; closed earlier, this file would be as stale as the first
  // entry and be removed.
  const int held = open(directory.File(".tgwguard.0penF1").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const std::uint8_t bytes[2] = {0x43, 0x44};
  platform::FileError error;
  ASSERT_TRUE(platform::ReplaceRange(PathOf(path), 10, bytes, sizeof bytes, error)) << error.operation;
  close(held);
  for (const Left& file : left) {
    struct stat status {};
    // lstat looks at the link itself and fails once the name is gone, so a result other than 0
    // means removed.
    EXPECT_EQ(lstat(directory.File(file.name).c_str(), &status) != 0, file.removed) << file.name;
  }
  rmdir(directory.File(".tgwguard.d1rect").c_str());
}

}  // namespace
