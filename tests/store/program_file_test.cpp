// The password record in the real built program: its marker, and loading and saving
// it on scratch copies, including the ways a save must fail and change nothing.
#include <gtest/gtest.h>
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
const std::string kName = "tgwguard";

using testing_support::CopyOptions;
using testing_support::ProgramCopy;

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

void ExpectMarkerOnceBeforeTheFactoryRecord(const Bytes& bytes) {
  const std::vector<std::size_t> markers = MarkerOffsets(bytes);
  ASSERT_EQ(markers.size(), 1u);
  ASSERT_LE(markers[0] + 4 + kFactoryRecord.size(), bytes.size());
  EXPECT_EQ(std::string(bytes.begin() + markers[0] + 4, bytes.begin() + markers[0] + 34),
            kFactoryRecord);
}

TEST(ProgramFile, HoldsTheMarkerOnceBeforeTheFactoryRecord) {
  ExpectMarkerOnceBeforeTheFactoryRecord(ReadWhole(TGW_BINARY));
  ScratchDirectory directory;
  const std::string stripped = directory.File("stripped");
  const std::string command =
      std::string("strip --strip-all -o '") + stripped + "' '" + TGW_BINARY + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const Bytes bytes = ReadWhole(stripped);
  EXPECT_LT(bytes.size(), ReadWhole(TGW_BINARY).size());
  ExpectMarkerOnceBeforeTheFactoryRecord(bytes);
}

// Expects `after` to equal `before` except for the record's first bytes, which hold
// `verifier` and its zero byte.
void ExpectOnlyTheRecordChanged(const Bytes& before, const Bytes& after, std::int32_t position,
                                const store::Verifier& verifier) {
  ASSERT_EQ(after.size(), before.size());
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
  ASSERT_EQ(store::LoadPassword(file, loaded).status, store::StoreStatus::kOk);
  EXPECT_EQ(loaded.length, 0u) << "the factory record holds no password";
  const Bytes factory = ReadWhole(program.Path());
  EXPECT_EQ(store::RecordPosition, static_cast<std::int32_t>(MarkerOffsets(factory)[0] + 4 + 1));

  // A first setup, then a change: each rewrites the record in place.
  Bytes before = factory;
  for (const char* password : {"secret", "other"}) {
    SCOPED_TRACE(password);
    store::Verifier made;
    ASSERT_TRUE(store::MakeVerifier(password, made));
    ASSERT_EQ(store::LoadPassword(file, loaded).status, store::StoreStatus::kOk);
    const store::StoreResult saved = store::SavePassword(file, made);
    ASSERT_EQ(saved.status, store::StoreStatus::kOk)
        << saved.error.operation << ": " << std::strerror(saved.error.code);

    const Bytes after = ReadWhole(program.Path());
    ExpectOnlyTheRecordChanged(before, after, store::RecordPosition, made);
    EXPECT_EQ(ModeOf(program.Path()), 04751u);
    struct stat status {};
    stat(program.Path().c_str(), &status);
    if (root) {
      EXPECT_EQ(status.st_uid, kNobody);
    }
    EXPECT_EQ(program.Entries(), std::vector<std::string>{kName})
        << "a temporary file was left";

    ASSERT_EQ(store::LoadPassword(file, loaded).status, store::StoreStatus::kOk);
    EXPECT_EQ(loaded.View(), made.View());
    before = after;
  }
  EXPECT_TRUE(store::VerifyPassword("OTHER", loaded.View()));
  EXPECT_FALSE(store::VerifyPassword("SECRET", loaded.View()));
  // The record's bytes behind the verifier keep what the factory put there.
  const std::size_t tail = static_cast<std::size_t>(store::RecordPosition) - 1 + loaded.length + 1;
  EXPECT_TRUE(std::equal(before.begin() + tail, before.begin() + store::RecordPosition - 1 + 30,
                         factory.begin() + tail));
}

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
    store::RecordPosition = 7;
    store::Verifier verifier;
    const store::StoreResult result = store::LoadPassword(PathOf(directory.File(c.name)), verifier);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.error.code, c.code);
    EXPECT_EQ(store::RecordPosition, 0);
    EXPECT_EQ(verifier.length, 0u);
  }
  // The program file is opened for reading only: a missing one is not created.
  EXPECT_FALSE(std::filesystem::exists(directory.File("absent")));
}

TEST(ProgramFile, SaveWithoutALoadChangesNothing) {
  ProgramCopy program;
  const Bytes before = ReadWhole(program.Path());
  store::RecordPosition = 0;
  store::Verifier verifier;
  ASSERT_TRUE(store::MakeVerifier("secret", verifier));
  EXPECT_EQ(store::SavePassword(PathOf(program.Path()), verifier).status,
            store::StoreStatus::kFileError);
  EXPECT_EQ(ReadWhole(program.Path()), before);
}

// Loads and saves in an unprivileged child; tells how each went.
std::string LoadAndSaveAsUnprivileged(const std::string& path) {
  return RunUnprivileged([&path] {
    store::Verifier verifier;
    const store::StoreResult loaded = store::LoadPassword(PathOf(path), verifier);
    if (loaded.status != store::StoreStatus::kOk) return std::string("load failed");
    if (!store::MakeVerifier("secret", verifier)) return std::string("no verifier");
    const store::StoreResult saved = store::SavePassword(PathOf(path), verifier);
    if (saved.status == store::StoreStatus::kOk) return std::string("saved");
    if (saved.status != store::StoreStatus::kFileError) return std::string("marker missing");
    return std::string(saved.error.operation) + ": " + std::strerror(saved.error.code);
  });
}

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
  for (std::size_t i = 0; i < before.size(); ++i) before[i] = static_cast<std::uint8_t>(i % 251);
  WriteWhole(path, before);
  const std::uint8_t bytes[4] = {0xF1, 0xF2, 0xF3, 0xF4};
  const std::int64_t size = static_cast<std::int64_t>(before.size());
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
    std::copy(std::begin(bytes), std::end(bytes), expected.begin() + offset);
    EXPECT_EQ(ReadWhole(path), expected) << offset;
  }
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"file"});
}

}  // namespace
