// A console's own setting kept as a small record in the run directory, under the
// console's name, for the next run and the service to give back when a lock was
// killed before it could. The records are root's alone (0600) and never followed
// through a link.
#pragma once

#include <cstddef>

namespace platform {

// Reads the record `name` into `text` (at most capacity - 1 bytes, ended with a
// NUL; empty when nothing could be read). False when there is no such record.
bool ReadKeptRecord(const char* name, char* text, std::size_t capacity);

// Writes the record `name` as `text`, replacing any before it. A record that
// cannot be written is left out; a torn one is refused by its reader.
void SaveKeptRecord(const char* name, const char* text);

void ForgetKeptRecord(const char* name);

// Whether a record `name` is there, readable or not.
bool IsRecordKept(const char* name);

}  // namespace platform
