/*
 * Supplies the pieces the setup, lock and password change flows are built from. Entries are read
 * through masked fields into buffers the caller owns, and a false return there means the flow must
 * end. Store and check results are translated into flow outcomes, with a file error's details
 * carried along.
 */
#include "flows/flow_steps.h"

#include "console/colours.h"
#include "console/text_screen.h"
#include "platform/code_page.h"
#include "platform/disk_key.h"
#include "store/verifier.h"

namespace flows {

namespace {

// Must equal the blanks between the brackets of each prompt line, or the shading would overrun or
// fall short of the closing bracket.
constexpr std::size_t kFieldCells = 15;

// The field starts right after the prompt's opening bracket.
int FieldColumn(std::string_view line) { return static_cast<int>(line.find('[')) + 2; }

}  // namespace

bool AskPassword(console::Console& console, const Prompt& prompt, console::Entry& entry) {
  // Columns count from 1 but find() from 0: in "New Password: [" the bracket has index 14, so the
  // field starts at column 16.
  const int field = FieldColumn(prompt.line);
  entry.Clear();
  console.SetColour(console::kPromptForeground, prompt.background);
  console.Locate(prompt.row, 1);
  console.Print(prompt.line, true);
  console.Locate(prompt.row, field);
  console.SetColour(console::kFieldForeground, console::kFieldBackground);
  PrintGlyphs(console, console::kLightShade, kFieldCells, true);
  // Drawing the shading moved the cursor, so it goes back to the first cell before reading.
  console.Locate(prompt.row, field);
  return console::ReadMaskedEntry(console, entry);
}

bool AskUntilTyped(console::Console& console, const Prompt& prompt, console::Entry& entry) {
  do {
    if (!AskPassword(console, prompt, entry)) return false;
  } while (entry.length == 0);
  return true;
}

void PrintGlyphs(console::Console& console, std::uint8_t glyph, std::size_t count, bool newline) {
  char run[console::kColumns];
  // A larger count is cut to the buffer's size, which keeps the loop inside run.
  if (count > sizeof run) count = sizeof run;
  for (std::size_t i = 0; i < count; ++i) run[i] = static_cast<char>(glyph);
  console.Print({run, count}, newline);
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (platform::AsciiUpperCase(a[i]) != platform::AsciiUpperCase(b[i])) return false;
  }
  return true;
}

// Call only with a failure: every status but kMarkerMissing, even a successful one, becomes
// kFileError.
FlowResult FromStore(const store::StoreResult& failure) {
  if (failure.status == store::StoreStatus::kMarkerMissing) return {Outcome::kRecordMissing};
  return {Outcome::kFileError, failure.error};
}

void HandOnToGuardedDisk(std::string_view entry) {
  store::ComparedBytes key;
  store::CompareForm(entry, key);
  platform::GuardedDisk().HandOn(key.View());
}

// Leaves result untouched when it returns false, so callers read it only after true.
bool ComparedNothing(store::Check check, FlowResult& result) {
  if (check == store::Check::kCouldNotRun) result = {Outcome::kCheckFailed};
  if (check == store::Check::kNeverHere) result = {Outcome::kCheckNeverHere};
  return check == store::Check::kCouldNotRun || check == store::Check::kNeverHere;
}

// Callers rule out failed saves first, since any status other than kSavedUnconfirmed yields done.
FlowResult AfterSave(Outcome done, const store::StoreResult& saved) {
  if (saved.status == store::StoreStatus::kSavedUnconfirmed) return {Outcome::kSetUnconfirmed, saved.error};
  return {done};
}

store::StoreResult StoreNewPassword(const platform::FilePath& program_file,
                                    const store::LoadedRecord& loaded, std::string_view password) {
  store::Verifier verifier;
  if (!store::MakeVerifier(password, verifier)) {
    // No salt or no memory for the hash: nothing can be stored.
    return {store::StoreStatus::kFileError, {"make the verifier for", platform::kNoMemory}};
  }
  return store::SavePassword(program_file, loaded, verifier);
}

}  // namespace flows
