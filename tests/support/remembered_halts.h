// A halt memory that keeps its one console's halt and count in the test's own memory.
#pragma once

#include "platform/halt_memory.h"

namespace testing_support {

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
    ++counts_recorded;
  }
  int Count() const { return wrong_entries_; }
  int asked = 0;
  int recorded = 0;
  int counts_recorded = 0;

 private:
  bool halted_;
  int wrong_entries_;
};

}  // namespace testing_support
