/*
 * Puts the program to be tested into a temporary directory and later decides what a save has done
 * to it. A test takes a snapshot of the file before and after the save, and the judgement compares
 * the two, first as whole files and then inside the record. Snapshots are read afresh from disk on
 * request, so they show the file as it is at that moment.
 */
#include "tests/faults/program_copy.h"

#include <sys/stat.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "store/verifier.h"

namespace faults {

namespace {

std::string Padding(std::size_t length) {
  std::mt19937 random(20240531);
  // The seed is fixed, so a given length gives the same bytes in each run.
  std::string bytes(length, '\0');
  // No byte 96h, so the padding never holds a marker of its own.
  for (char& c : bytes) {
    unsigned value = random() & 0xFF;
    c = static_cast<char>(value == 0x96 ? 0x95 : value);
  }
  return bytes;
}

std::string Name(std::string_view text) {
  std::string name;
  for (char c : text) name += (c >= 0x20 && c < 0x7F) ? std::string(1, c) : "\\x" + std::to_string(c & 0xFF);
  return name;
}

}  // namespace

FileState ReadFileState(const std::string& path) {
  FileState state;
  struct stat info {};
  // A file that cannot be examined comes back with exists false and the other fields at their
  // defaults.
  if (stat(path.c_str(), &info) != 0) return state;
  state.bytes = testing_support::ReadWholeFile(path);
  state.exists = true;
  state.mode = info.st_mode & 07777;
  state.owner = info.st_uid;
  state.group = info.st_gid;
  state.inode = info.st_ino;
  return state;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, mode_t mode) {
  // The chmod sets the mode exactly, where a mode given at creation would be cut by the umask.
  return testing_support::WriteWholeFile(path, bytes) && chmod(path.c_str(), mode) == 0;
}

ProgramCopy::ProgramCopy(std::size_t padding, std::string_view bytes) {
  if (directory_.Path().empty()) std::abort();
  path_ = directory_.File("tgwguard");
  std::string content = bytes.empty() ? BuiltProgram() : std::string(bytes);
  // Padding goes behind the built program only; when the caller passes its own bytes, they are
  // written as they are and the padding length is ignored.
  if (bytes.empty()) content += Padding(padding);
  WriteWholeFile(path_, content, 0755);
}

std::vector<std::string> ProgramCopy::Strays() const {
  std::vector<std::string> names = directory_.Entries();
  std::erase(names, "tgwguard");
  return names;
}

std::size_t ProgramCopy::RecordOffset() const { return testing_support::RecordOffset(State().bytes); }

std::string VerifierAt(std::string_view bytes, std::size_t record_offset) {
  const std::string_view record = bytes.substr(record_offset, kRecordLength);
  // The text ends at the first zero byte, so a record starting "abc", zero, "xy" gives "abc"; a
  // record without a zero byte gives an empty string.
  const std::size_t zero = record.find('\0');
  return zero == std::string_view::npos ? std::string() : std::string(record.substr(0, zero));
}

RecordHeld JudgeAfterSave(const FileState& before, const FileState& after, std::size_t record_offset,
                          std::string_view new_password, std::string& why) {
  std::ostringstream problem;
  if (!after.exists) {
    problem << "the program file is gone";
  } else if (after.bytes.size() != before.bytes.size()) {
    problem << "length " << after.bytes.size() << ", was " << before.bytes.size();
  } else if (after.mode != before.mode || after.owner != before.owner || after.group != before.group) {
    problem << "mode " << std::oct << after.mode << " owner " << std::dec << after.owner << ":" << after.group
            << ", was " << std::oct << before.mode << " " << std::dec << before.owner << ":" << before.group;
  } else {
    const std::size_t end = record_offset + kRecordLength;
    // Equal lengths were established above, so one index is valid in both files.
    for (std::size_t i = 0; i < after.bytes.size(); ++i) {
      if ((i < record_offset || i >= end) && after.bytes[i] != before.bytes[i]) {
        problem << "byte " << i << " outside the record changed";
        break;
      }
    }
  }
  if (!problem.str().empty()) {
    why = problem.str();
    return RecordHeld::kNeither;
  }
  const std::string_view old_record = std::string_view(before.bytes).substr(record_offset, kRecordLength);
  const std::string_view record = std::string_view(after.bytes).substr(record_offset, kRecordLength);
  // The old record is tried first: an untouched record counts as old even if the new password
  // would match it too.
  if (record == old_record) return RecordHeld::kOld;
  const std::size_t zero = record.find('\0');
  const std::string text(record.substr(0, zero == std::string_view::npos ? 0 : zero));
  if (zero == std::string_view::npos || !store::VerifyPassword(new_password, text)) {
    why = "the record holds neither the old nor the new verifier: \"" + Name(record) + "\"";
    return RecordHeld::kNeither;
  }
  // The new record's zero byte sets the boundary for both: with a 60-byte verifier, bytes 61
  // onwards must equal the old ones, even where a longer old verifier had its tail.
  if (record.substr(zero + 1) != old_record.substr(zero + 1)) {
    why = "the bytes behind the new verifier's zero byte changed";
    return RecordHeld::kNeither;
  }
  return RecordHeld::kNew;
}

}  // namespace faults
