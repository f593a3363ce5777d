#include "platform/linux/terminal_profile.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

// Last: term.h defines a macro for every capability's long name.
#include <curses.h>
#include <term.h>

namespace platform {
namespace {

struct KeyCapability {
  const char* name;
  KeyName key;
};

constexpr KeyCapability kKeyCapabilities[] = {
    {"kcuu1", KeyName::kUp},     {"kcud1", KeyName::kDown},   {"kcub1", KeyName::kLeft},
    {"kcuf1", KeyName::kRight},  {"khome", KeyName::kHome},   {"kend", KeyName::kEnd},
    {"kich1", KeyName::kInsert}, {"kdch1", KeyName::kDelete}, {"kpp", KeyName::kPageUp},
    {"knp", KeyName::kPageDown}, {"kf1", KeyName::kF1},       {"kf2", KeyName::kF2},
    {"kf3", KeyName::kF3},       {"kf4", KeyName::kF4},       {"kf5", KeyName::kF5},
    {"kf6", KeyName::kF6},       {"kf7", KeyName::kF7},       {"kf8", KeyName::kF8},
    {"kf9", KeyName::kF9},       {"kf10", KeyName::kF10},     {"kf11", KeyName::kF11},
    {"kf12", KeyName::kF12},
};

// tigetstr's answer for a capability that is not a string.
const char* const kNotAString = reinterpret_cast<const char*>(-1);

const char* StringCapability(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  return value == kNotAString ? nullptr : value;
}

bool FlagCapability(const char* name) { return tigetflag(const_cast<char*>(name)) > 0; }

// Copies a capability without its padding ("$<5>"), which only matters to slow
// hardware terminals that tputs would feed with fill characters. False when it is
// absent or does not fit.
bool CopyCapability(const char* name, char* out, std::size_t capacity) {
  const char* value = StringCapability(name);
  if (value == nullptr || *value == 0) return false;
  std::size_t length = 0;
  for (const char* p = value; *p != 0; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    if (length + 1 >= capacity) {
      out[0] = 0;
      return false;
    }
    out[length++] = *p;
  }
  out[length] = 0;
  return length > 0;
}

void ReadKeySequences(KeyboardProfile& keyboard) {
  for (const KeyCapability& capability : kKeyCapabilities) {
    if (keyboard.sequence_count == kMaxKeySequences) return;
    KeySequence& sequence = keyboard.sequences[keyboard.sequence_count];
    if (!CopyCapability(capability.name, sequence.bytes, sizeof sequence.bytes)) continue;
    sequence.name = capability.key;
    ++keyboard.sequence_count;
  }
}

// Reads the capabilities of the terminfo entry setupterm has loaded.
void ReadCapabilities(TerminalProfile& profile) {
  profile.from_terminfo = true;
  const int colours = tigetnum(const_cast<char*>("colors"));
  profile.colours = colours > 0 ? colours : 8;
  profile.back_colour_erase = FlagCapability("bce");
  profile.erase_characters = StringCapability("ech") != nullptr;
  profile.auto_margins = FlagCapability("am");
  profile.deferred_wrap = FlagCapability("xenl");
  const bool line_drawing =
      CopyCapability("smacs", profile.enter_line_drawing, sizeof profile.enter_line_drawing) &&
      CopyCapability("rmacs", profile.exit_line_drawing, sizeof profile.exit_line_drawing) &&
      CopyCapability("acsc", profile.line_drawing_map, sizeof profile.line_drawing_map);
  if (!line_drawing) {
    profile.enter_line_drawing[0] = 0;
    profile.exit_line_drawing[0] = 0;
    profile.line_drawing_map[0] = 0;
  }
  CopyCapability("enacs", profile.enable_line_drawing, sizeof profile.enable_line_drawing);
  CopyCapability("civis", profile.hide_cursor, sizeof profile.hide_cursor);
  CopyCapability("cnorm", profile.show_cursor, sizeof profile.show_cursor);
  ReadKeySequences(profile.keyboard);
}

// Loads TERM's entry without letting the library print or exit when there is none.
bool LoadEntry(TerminalProfile& profile) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == 0) return false;
  int error = 0;
  if (setupterm(term, STDOUT_FILENO, &error) != OK) return false;
  ReadCapabilities(profile);
  del_curterm(cur_term);
  cur_term = nullptr;
  profile.linux_console = std::strncmp(term, "linux", 5) == 0;
  return true;
}

bool NamesUtf8(const char* codeset) {
  return codeset != nullptr &&
         (strcasestr(codeset, "UTF-8") != nullptr || strcasestr(codeset, "utf8") != nullptr);
}

// The locale variable that decides the character set, as the C library picks it.
const char* CharacterSetVariable() {
  static constexpr const char* kVariables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* name : kVariables) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != 0) return value;
  }
  return nullptr;
}

// Whether the user's locale speaks UTF-8. A locale that is named but not
// installed (common on a minimal boot system) is judged by its name.
bool LocaleIsUtf8() {
  locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return NamesUtf8(CharacterSetVariable());
  const bool utf8 = NamesUtf8(nl_langinfo_l(CODESET, user));
  freelocale(user);
  return utf8;
}

}  // namespace

void LoadTerminalProfile(TerminalProfile& profile) {
  profile = TerminalProfile{};
  LoadEntry(profile);
  const bool utf8 = LocaleIsUtf8();
  profile.keyboard.utf8 = utf8;
  if (utf8) {
    profile.glyphs = GlyphMode::kUtf8;
  } else if (profile.enter_line_drawing[0] != 0) {
    profile.glyphs = GlyphMode::kLineDrawing;
  } else {
    profile.glyphs = GlyphMode::kAscii;
  }
}

}  // namespace platform
