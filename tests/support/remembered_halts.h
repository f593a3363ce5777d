// A halt memory that keeps its one console's halt and count in the test's own memory,
// and every count it was given, in order, with the moment each came.
#pragma once

#include <functional>
#include <ostream>
#include <vector>

#include "platform/halt_memory.h"

namespace testing_support {

struct KeptCount {
  int count = 0;
  int moment = 0;  // what the memory's `moment` read as the count came; 0 without one

  friend bool operator==(const KeptCount&, const KeptCount&) = default;
  friend void PrintTo(const KeptCount& kept, std::ostream* out) {
    *out << "count " << kept.count << " at " << kept.moment;
  }
};

class RememberedHalts final : public platform::HaltMemory {
 public:
  explicit RememberedHalts(bool halted = false, int wrong_entries = 0)
      : halted_(halted), wrong_entries_(wrong_entries) {}
  bool Halted() override {
    ++asked;
    return halted_;
  }
  void RecordHalt() override {
    halted_ = true;
    ++recorded;
  }
  int WrongEntries() override { return wrong_entries_; }
  void RecordWrongEntries(int count) override {
    wrong_entries_ = count;
    kept.push_back({count, moment ? moment() : 0});
  }
  int Count() const { return wrong_entries_; }
  int asked = 0;
  int recorded = 0;
  std::vector<KeptCount> kept;
  // A clock of the test's choosing, read as each count is kept.
  std::function<int()> moment;

 private:
  bool halted_;
  int wrong_entries_;
};

}  // namespace testing_support
