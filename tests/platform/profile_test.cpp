// The terminal profile read from the system's terminfo entries and the locale.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/linux/terminal_profile.h"

namespace {

using platform::GlyphMode;
using platform::KeyName;
using platform::TerminalProfile;

// Sets the variables the profile depends on for one test, and puts them back.
class ProfileTest : public testing::Test {
 protected:
  // Both loops and `saved_` use a literal 4, so a variable added here needs those changed too; a
  // name and its saved value share an index.
  static constexpr const char* kVariables[] = {"TERM", "LANG", "LC_ALL", "LC_CTYPE"};

  // Starts each test with none of the four set; an inherited LC_ALL would otherwise outrank the
  // LANG that `Load` sets.
  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      const char* value = std::getenv(kVariables[i]);
      // Copied because the pointer from getenv may not survive later changes to the environment.
      // Null records "was unset", which differs from an empty value.
      saved_[i] = value == nullptr ? nullptr : strdup(value);
      unsetenv(kVariables[i]);
    }
  }
  void TearDown() override {
    for (int i = 0; i < 4; ++i) {
      if (saved_[i] == nullptr) {
        unsetenv(kVariables[i]);
      } else {
        setenv(kVariables[i], saved_[i], 1);
        // setenv has made its own copy, so the saved one can go.
        std::free(saved_[i]);
      }
    }
  }

  // A null argument leaves the variable as it is rather than unsetting it, so values from an
  // earlier call in the same test carry over. LC_ALL and LC_CTYPE are left to the test.
  static TerminalProfile Load(const char* term, const char* lang) {
    if (term != nullptr) setenv("TERM", term, 1);
    if (lang != nullptr) setenv("LANG", lang, 1);
    TerminalProfile profile;
    platform::LoadTerminalProfile(profile);
    return profile;
  }

  // Returns the first entry for the key, or "(none)", so that a missing key fails the comparison
  // with readable text.
  static std::string Sequence(const TerminalProfile& profile, KeyName key) {
    for (int i = 0; i < profile.keyboard.sequence_count; ++i) {
      if (profile.keyboard.sequences[i].name == key) return profile.keyboard.sequences[i].bytes;
    }
    return "(none)";
  }

 private:
  char* saved_[4] = {};
};

TEST_F(ProfileTest, ReadsTheLinuxConsole) {
  const TerminalProfile profile = Load("linux", "C.UTF-8");
  EXPECT_TRUE(profile.from_terminfo);
  EXPECT_EQ(profile.colours, 8);
  EXPECT_TRUE(profile.back_colour_erase);
  // The profile keeps the parameterised string: %p1 takes the first parameter and %d prints it, so
  // 20 becomes ESC [20X.
  EXPECT_STREQ(profile.sequences.erase_characters.text, "\033[%p1%dX");
  EXPECT_STREQ(profile.sequences.reset_attributes.text, "\033[m\017");
  EXPECT_STREQ(profile.sequences.clear_display.text, "\033[H\033[J");
  EXPECT_STREQ(profile.sequences.autowrap_off.text, "\033[?7l");
  EXPECT_TRUE(profile.auto_margins);
  EXPECT_TRUE(profile.deferred_wrap);
  // UTF-8 wins although this terminal also has the line drawing sequences checked next.
  EXPECT_EQ(profile.glyphs, GlyphMode::kUtf8);
  EXPECT_STREQ(profile.sequences.enter_line_drawing.text, "\016");
  EXPECT_STREQ(profile.sequences.exit_line_drawing.text, "\017");
  EXPECT_STREQ(profile.sequences.hide_cursor.text, "\033[?25l\033[?1c");
  // 4 arrows + 6 editing keys + 12 function keys = 22.
  EXPECT_EQ(profile.keyboard.sequence_count, 22) << "arrows, six editing keys, F1..F12";
  const struct {
    KeyName key;
    const char* bytes;
  } keys[] = {{KeyName::kUp, "\033[A"},      {KeyName::kHome, "\033[1~"},
              {KeyName::kPageUp, "\033[5~"}, {KeyName::kDelete, "\033[3~"},
              {KeyName::kF1, "\033[[A"},     {KeyName::kF12, "\033[24~"}};
  for (const auto& k : keys) EXPECT_EQ(Sequence(profile, k.key), k.bytes);
}

TEST_F(ProfileTest, ReadsATerminalEmulatorWithoutAUtf8Locale) {
  const TerminalProfile profile = Load("xterm-256color", "C");
  EXPECT_TRUE(profile.from_terminfo);
  EXPECT_EQ(profile.colours, 256);
  EXPECT_TRUE(profile.back_colour_erase);
  EXPECT_EQ(profile.glyphs, GlyphMode::kLineDrawing) << "it has an alternate character set";
  EXPECT_STREQ(profile.sequences.enter_line_drawing.text, "\033(0");
  EXPECT_NE(std::strstr(profile.line_drawing_map, "qq"), nullptr);
  EXPECT_EQ(Sequence(profile, KeyName::kF1), "\033OP");
}

TEST_F(ProfileTest, ReadsATerminalWithoutColoursAsSuch) {
  const TerminalProfile profile = Load("vt220", "C.UTF-8");
  EXPECT_TRUE(profile.from_terminfo);
  EXPECT_EQ(profile.colours, 0) << "its attributes stand in";
  EXPECT_FALSE(profile.back_colour_erase);
  EXPECT_FALSE(profile.sequences.foreground_colour.Present());
  EXPECT_STREQ(profile.sequences.reverse.text, "\033[7m");
  // Terminfo writes padding as a $<...> marker inside the string, which would show up as text if
  // it were sent as it stands.
  EXPECT_STREQ(profile.sequences.enter_line_drawing.text, "\033(0") << "without its padding";
}

TEST_F(ProfileTest, KeepsTheBuiltInProfileWithoutATerminfoEntry) {
  // The null entry has to come first: `Load` skips it, so TERM is still unset only until a later
  // round sets it. The cast gives the list one element type, as nullptr alone would not deduce to
  // a character pointer.
  for (const char* term : {static_cast<const char*>(nullptr), "", "no-such-terminal-here"}) {
    SCOPED_TRACE(term == nullptr ? "TERM unset" : term);
    const TerminalProfile profile = Load(term, "C");
    EXPECT_FALSE(profile.from_terminfo);
    EXPECT_EQ(profile.colours, 8);
    EXPECT_FALSE(profile.back_colour_erase);
    EXPECT_FALSE(profile.sequences.erase_characters.Present());
    // %i adds one to both parameters, so the zero-based row 4, column 10 becomes ESC [5;11H.
    EXPECT_STREQ(profile.sequences.move_to.text, "\033[%i%p1%d;%p2%dH");
    EXPECT_STREQ(profile.sequences.foreground_colour.text, "\033[3%p1%dm");
    EXPECT_STREQ(profile.sequences.reset_attributes.text, "\033[0m");
    EXPECT_TRUE(profile.auto_margins);
    EXPECT_TRUE(profile.deferred_wrap);
    EXPECT_EQ(profile.glyphs, GlyphMode::kAscii);
    EXPECT_EQ(profile.keyboard.sequence_count, 0);
    EXPECT_STREQ(profile.sequences.hide_cursor.text, "\033[?25l");
  }
}

TEST_F(ProfileTest, TakesTheCharacterSetFromTheLocale) {
  EXPECT_EQ(Load("dumb", "C").glyphs, GlyphMode::kAscii) << "no alternate character set";
  EXPECT_EQ(Load("dumb", "C.UTF-8").glyphs, GlyphMode::kUtf8);
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(Load("dumb", "C.UTF-8").glyphs, GlyphMode::kAscii) << "LC_ALL wins over LANG";
  // LC_ALL would also outrank LC_CTYPE, so it has to go before that is tried.
  unsetenv("LC_ALL");
  setenv("LC_CTYPE", "C.UTF-8", 1);
  EXPECT_EQ(Load("dumb", "C").glyphs, GlyphMode::kUtf8) << "LC_CTYPE wins over LANG";
  // Removed so that LANG decides again in the last check.
  unsetenv("LC_CTYPE");
  // Named, but not installed on a minimal system: the name still tells.
  EXPECT_EQ(Load("dumb", "xx_YY.UTF-8").glyphs, GlyphMode::kUtf8);
}

}  // namespace
