// What the agent remembers of the requests it saw: their files' names, so that each
// is asked once, and the Ids it answered with their askers, so that a request the
// same asker asks again after an answer is known as the volume's refusal (an
// asker tries again in the same process; a new asker is a new opening). Fixed
// tables: the oldest is forgotten.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace agent {

class KnownRequests {
 public:
  bool Seen(std::string_view name) const { return Find(names_, name) != nullptr; }
  void NoteSeen(std::string_view name) { Note(names_, next_name_, name); }

  // An Id its asker had answered with the lock's entry, and one the volume refused
  // after that.
  bool Answered(std::string_view id, pid_t asker) const {
    Entry key;
    return AskerKey(id, asker, key) && Find(answered_, key) != nullptr;
  }
  bool Refused(std::string_view id) const { return !id.empty() && Find(refused_, id) != nullptr; }
  void NoteAnswered(std::string_view id, pid_t asker) {
    Entry key;
    if (AskerKey(id, asker, key) && Find(answered_, key) == nullptr) Note(answered_, next_answered_, key);
  }
  void NoteRefused(std::string_view id) {
    if (!id.empty() && !Refused(id)) Note(refused_, next_refused_, id);
  }

 private:
  static constexpr std::size_t kRoom = 256;
  using Entry = char[kRoom];

  // "<asker> <id>"; false where either is missing.
  static bool AskerKey(std::string_view id, pid_t asker, Entry& key) {
    if (id.empty() || asker <= 0) return false;
    std::snprintf(key, kRoom, "%ld %.*s", static_cast<long>(asker), static_cast<int>(id.size()), id.data());
    return true;
  }

  template <std::size_t N>
  static const char* Find(const Entry (&table)[N], std::string_view text) {
    for (const Entry& entry : table) {
      if (entry[0] != '\0' && text == entry) return entry;
    }
    return nullptr;
  }

  template <std::size_t N>
  static void Note(Entry (&table)[N], std::size_t& next, std::string_view text) {
    const std::size_t length = text.size() < kRoom - 1 ? text.size() : kRoom - 1;
    std::memcpy(table[next], text.data(), length);
    table[next][length] = '\0';
    next = (next + 1) % N;
  }

  Entry names_[64] = {};
  Entry answered_[16] = {};
  Entry refused_[16] = {};
  std::size_t next_name_ = 0;
  std::size_t next_answered_ = 0;
  std::size_t next_refused_ = 0;
};

}  // namespace agent
