/*
 * Decides from two snapshots of a program file, taken before and after a save, whether its record
 * is the old one, a new one for the password, or neither. The checks go from coarse to fine:
 * existence, length, mode and ownership, then the bytes around the record, and the record itself
 * last. Each step relies on the ones before it, since equal lengths let the same offsets be used
 * in both snapshots.
 */
#include "tests/faults/save_judgement.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "store/verifier.h"

namespace faults {

namespace {

std::string Name(std::string_view text) {
  std::string name;
  for (char c : text) name += (c >= 0x20 && c < 0x7F) ? std::string(1, c) : "\\x" + std::to_string(c & 0xFF);
  return name;
}

}  // namespace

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
    // Two spans compared whole, the record between them left out: hundreds of
    // trials each judge a program of several MiB.
    const std::string_view was(before.bytes);
    const std::string_view now(after.bytes);
    const std::size_t end = std::min(record_offset + kRecordLength, now.size());
    for (const auto& [from, to] : {std::pair{std::size_t{0}, std::min(record_offset, end)}, std::pair{end, now.size()}}) {
      if (now.substr(from, to - from) == was.substr(from, to - from)) continue;
      // The spans have equal length and are known to differ, so the scan stops inside this one.
      std::size_t changed = from;
      while (now[changed] == was[changed]) ++changed;
      problem << "byte " << changed << " outside the record changed";
      break;
    }
  }
  if (!problem.str().empty()) {
    why = problem.str();
    return RecordHeld::kNeither;
  }
  const std::string_view old_record = std::string_view(before.bytes).substr(record_offset, kRecordLength);
  const std::string_view record = std::string_view(after.bytes).substr(record_offset, kRecordLength);
  if (record == old_record) return RecordHeld::kOld;
  const std::size_t zero = record.find('\0');
  // Without a zero byte in the record the text stays empty and the record is refused.
  const std::string text(record.substr(0, zero == std::string_view::npos ? 0 : zero));
  if (zero == std::string_view::npos || !store::VerifyPassword(new_password, text)) {
    why = "the record holds neither the old nor the new verifier: \"" + Name(record) + "\"";
    return RecordHeld::kNeither;
  }
  // A zero byte at index 60 means that bytes 61 and up must be the old ones: a save may change the
  // verifier and its end, nothing behind.
  if (record.substr(zero + 1) != old_record.substr(zero + 1)) {
    why = "the bytes behind the new verifier's zero byte changed";
    return RecordHeld::kNeither;
  }
  return RecordHeld::kNew;
}

}  // namespace faults
