// The harness's own readings of what a program wrote: whether it gave the terminal
// back, and what each SGR sequence sets, on logs of each shape.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/sgr.h"
#include "tests/support/terminal_text.h"

namespace testing_support {
namespace {

struct GivenBackCase {
  const char* name;
  const char* log;
  bool given_back;
};

// Each failing log breaks one condition or more. AttributesLeftSet does contain a reset, but a
// later SGR sets colours again, so just the last one may count.
const GivenBackCase kGivenBackCases[] = {
    {"CursorShownAndAttributesReset", "\033[?25l\033[1;44mX\033[0m\033[?25h", true},
    {"EmptyParametersReset", "\033[?25l\033[31mX\033[m\033[?25h", true},
    {"NothingWrittenGivesNothingBack", "", false},
    {"NoCursorShown", "\033[0m", false},
    {"CursorHiddenAgainAtTheEnd", "\033[?25h\033[0m\033[?25l", false},
    {"AttributesLeftSet", "\033[?25l\033[0m\033[1;44mX\033[?25h", false},
    {"NoSgrAtAll", "\033[?25l\033[H\033[?25h", false},
};

TEST(TerminalGivenBack, NeedsTheCursorShownAndTheAttributesResetLast) {
  for (const GivenBackCase& c : kGivenBackCases) {
    std::string why;
    // The reason is printed with the case name; it stays empty when the function returned true.
    EXPECT_EQ(TerminalGivenBack(c.log, why), c.given_back) << c.name << ": " << why;
  }
}

struct SgrCase {
  const char* parameters;
  int attribute;
  bool other;
};

// Attributes follow VGA order, not ANSI: in 1;33;44 yellow 3 becomes 6, bold makes it Eh, and blue
// 4 becomes 1, giving 1Eh. 101 gives 47h because a background keeps three bits.
const SgrCase kSgrCases[] = {
    {"", 0x07, false},         {"0", 0x07, false},      {"1", 0x0F, false},
    {"34;41", 0x41, false},    {"1;33;44", 0x1E, false}, {"5;37;40", 0x87, false},
    {"7", 0x70, false},        {"94", 0x09, false},     {"38;5;196", 0x04, true},
    {"38;2;0;0;170", 0x01, true}, {"4", 0x07, true},    {"6", 0x87, true},
    {"101", 0x47, true},
};

TEST(Sgr, EachSequenceSetsTheAttributeATerminalShows) {
  for (const SgrCase& c : kSgrCases) {
    // A new rendition per case, since Apply builds on whatever was set before.
    Rendition rendition;
    rendition.Apply(c.parameters);
    EXPECT_EQ(rendition.Attribute(), c.attribute) << "ESC [" << c.parameters << "m";
    EXPECT_EQ(rendition.other, c.other) << "ESC [" << c.parameters << "m";
  }
}

}  // namespace
}  // namespace testing_support
