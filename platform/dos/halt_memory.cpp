// The halt memory on DOS keeps nothing, neither halt nor count: while a halted lock runs, the break keys
// are trapped and nothing else runs beside it, so only a restart ends the halt,
// and a restart is meant to give fresh attempts.
#include "platform/halt_memory.h"

namespace platform {

namespace {

class NothingKept final : public HaltMemory {
 public:
  bool Halted() override { return false; }
  void RecordHalt() override {}
  int WrongEntries() override { return 0; }
  void RecordWrongEntries(int) override {}
};

NothingKept nothing_kept;

}  // namespace

HaltMemory& TerminalHaltMemory() { return nothing_kept; }

}  // namespace platform
