// A halt memory that keeps its one console's halt in the test's own memory.
#pragma once

#include "platform/halt_memory.h"

namespace testing_support {

class RememberedHalts final : public platform::HaltMemory {
 public:
  explicit RememberedHalts(bool halted = false) : halted_(halted) {}
  bool Halted() override {
    ++asked;
    return halted_;
  }
  void RecordHalt() override {
    halted_ = true;
    ++recorded;
  }
  int asked = 0;
  int recorded = 0;

 private:
  bool halted_;
};

}  // namespace testing_support
