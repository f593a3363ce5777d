// A password with letters beyond ASCII, set under one locale and typed under another,
// on a terminal that sends UTF-8: the program reads the bytes the terminal sends, so
// the same keys give the same password whatever the locale variables say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/faults/sessions.h"

namespace faults {
namespace {

// "Grüße7": u with diaeresis and sharp s, as a UTF-8 terminal sends them.
constexpr std::string_view kPassword = "Gr\xC3\xBC\xC3\x9F" "e7";

struct Locale {
  const char* name;
  std::vector<std::string> environment;  // the base environment has LANG=C.UTF-8
};

const Locale kC = {"C", {"LC_ALL=C"}};
const Locale kUtf8 = {"C.UTF-8", {}};

std::optional<Ending> RunUnder(const ProgramCopy& copy, const Locale& locale, std::string_view prompt,
                          const std::string& keys, std::string& transcript) {
  PtyLaunch launch;
  launch.command = {copy.Path()};
  launch.environment = locale.environment;
  PtyProgram child(launch);
  if (child.WaitForText(prompt)) child.Type(keys);
  std::optional<Ending> ending = child.WaitForEnd(120s);
  transcript = child.Transcript();
  return ending;
}

TEST(Locale, APasswordSetUnderOneLocaleUnlocksUnderTheOther) {
  const std::string entry = std::string(kPassword) + "\r";
  for (const auto& [set_under, typed_under] : {std::pair{kC, kUtf8}, std::pair{kUtf8, kC}}) {
    SCOPED_TRACE(std::string("set under ") + set_under.name + ", typed under " + typed_under.name);
    ProgramCopy copy;
    std::string transcript;
    const std::optional<Ending> setup = RunUnder(copy, set_under, kFirstSetupPrompt, entry + entry, transcript);
    ASSERT_TRUE(setup && setup->ShellStatus() == 0) << transcript;
    const std::optional<Ending> unlock = RunUnder(copy, typed_under, kLockVersionLine, entry, transcript);
    ASSERT_TRUE(unlock) << transcript;
    EXPECT_EQ(unlock->ShellStatus(), 0) << "the password typed under the other locale was refused\n" << transcript;
  }
}

}  // namespace
}  // namespace faults
