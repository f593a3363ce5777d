// Steps the flows share: the password prompts, glyph lines, the case-blind
// comparison of two entries, and store results turned into flow results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/colours.h"
#include "console/console.h"
#include "console/masked_entry.h"
#include "flows/outcome.h"
#include "platform/sizes.h"
#include "store/password_store.h"
#include "store/verifier.h"

namespace flows {

// A prompt line with its 15-cell field between brackets. The background is set
// with the white foreground, or kept as the last field left it.
struct Prompt {
  std::string_view line;
  int row;
  int background;
};

// Both flows ask for the second copy of a new password with this one.
inline constexpr Prompt kVerifyPrompt = {"Verify Password: [               ]", 7, console::kBlack};

// An entry that is wiped however the flow leaves.
struct WipedEntry : console::Entry {
  WipedEntry() = default;
  WipedEntry(const WipedEntry&) = delete;
  WipedEntry& operator=(const WipedEntry&) = delete;
  ~WipedEntry() { Clear(); }
};

// Draws the prompt and its field and reads one entry into it. False when the
// terminal is lost.
bool AskPassword(console::Console& console, const Prompt& prompt, console::Entry& entry);

// Asks again until something was typed. False when the terminal is lost.
bool AskUntilTyped(console::Console& console, const Prompt& prompt, console::Entry& entry);

// Prints `count` copies of a code page 437 glyph (at most a screen row).
void PrintGlyphs(console::Console& console, std::uint8_t glyph, std::size_t count, bool newline);

// Equal once a to z are turned into A to Z in both.
bool SameIgnoringCase(std::string_view a, std::string_view b);

// Hands the bytes the verifier compared for the entry on to the disk the lock
// opens at boot, where one asked for them. A platform without such disks spends
// nothing on it.
void HandOnToGuardedDisk(std::string_view entry);
inline void HandOnToDisk(std::string_view entry) {
  if (platform::kGuardedDisks) HandOnToGuardedDisk(entry);
}

// Whether the check compared nothing; then `result` says why, for the flow to end with.
bool ComparedNothing(store::Check check, FlowResult& result);

// The outcome of a flow whose password was saved: `done`, or kSetUnconfirmed when
// the disk did not confirm the save.
FlowResult AfterSave(Outcome done, const store::StoreResult& saved);

// Makes the verifier of a confirmed new password and saves it into the record
// that was loaded. Failure to make it is reported like a file failure, so the
// user learns nothing was stored.
store::StoreResult StoreNewPassword(const platform::FilePath& program_file,
                                    const store::LoadedRecord& loaded, std::string_view password);

}  // namespace flows
