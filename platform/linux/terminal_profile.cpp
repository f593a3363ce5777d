#include "platform/linux/terminal_profile.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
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

bool CopyCapability(const char* name, Capability& capability) {
  return CopyCapability(name, capability.text, sizeof capability.text);
}

void SetText(Capability& capability, const char* text) {
  std::snprintf(capability.text, sizeof capability.text, "%s", text);
}

// Where each capability of the drawing is found in the entry, and what the
// built-in profile sends for it.
struct SequenceSource {
  Capability TerminalSequences::*field;
  const char* name;
  const char* built_in;  // empty: the built-in profile does without it
};

constexpr SequenceSource kSequenceSources[] = {
    {&TerminalSequences::move_to, "cup", "\033[%i%p1%d;%p2%dH"},
    {&TerminalSequences::forward, "cuf", "\033[%p1%dC"},
    {&TerminalSequences::line_start, "cr", "\r"},
    {&TerminalSequences::back_one, "cub1", "\b"},
    {&TerminalSequences::back, "cub", "\033[%p1%dD"},
    {&TerminalSequences::down, "cud", "\033[%p1%dB"},
    {&TerminalSequences::up, "cuu", "\033[%p1%dA"},
    {&TerminalSequences::erase_characters, "ech", ""},
    {&TerminalSequences::clear_display, "clear", "\033[H\033[2J"},
    {&TerminalSequences::erase_below, "ed", "\033[J"},
    {&TerminalSequences::clear_scrollback, "E3", ""},
    {&TerminalSequences::foreground_colour, "setaf", "\033[3%p1%dm"},
    {&TerminalSequences::background_colour, "setab", "\033[4%p1%dm"},
    {&TerminalSequences::reset_attributes, "sgr0", "\033[0m"},
    {&TerminalSequences::bold, "bold", "\033[1m"},
    {&TerminalSequences::reverse, "rev", "\033[7m"},
    {&TerminalSequences::blink, "blink", "\033[5m"},
    {&TerminalSequences::autowrap_on, "smam", "\033[?7h"},
    {&TerminalSequences::autowrap_off, "rmam", "\033[?7l"},
    {&TerminalSequences::hide_cursor, "civis", "\033[?25l"},
    {&TerminalSequences::show_cursor, "cnorm", "\033[?25h"},
    {&TerminalSequences::enter_line_drawing, "smacs", ""},
    {&TerminalSequences::exit_line_drawing, "rmacs", ""},
    {&TerminalSequences::enable_line_drawing, "enacs", ""},
};

// Reads the capabilities of the terminfo entry setupterm has loaded.
void ReadCapabilities(TerminalProfile& profile) {
  profile.from_terminfo = true;
  TerminalSequences& sequences = profile.sequences;
  for (const SequenceSource& source : kSequenceSources) {
    Capability& capability = sequences.*source.field;
    capability = Capability{};
    CopyCapability(source.name, capability);
  }
  // Colours only where the entry can set both of them the ANSI way.
  const int colours = tigetnum(const_cast<char*>("colors"));
  const bool settable = sequences.foreground_colour.Present() && sequences.background_colour.Present();
  profile.colours = colours >= 8 && settable ? colours : 0;
  profile.back_colour_erase = FlagCapability("bce");
  profile.auto_margins = FlagCapability("am");
  profile.deferred_wrap = FlagCapability("xenl");
  const bool line_drawing = sequences.enter_line_drawing.Present() &&
                            sequences.exit_line_drawing.Present() &&
                            CopyCapability("acsc", profile.line_drawing_map,
                                           sizeof profile.line_drawing_map);
  if (!line_drawing) {
    sequences.enter_line_drawing = Capability{};
    sequences.exit_line_drawing = Capability{};
    profile.line_drawing_map[0] = 0;
  }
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

TerminalProfile BuiltInTerminalProfile() {
  TerminalProfile profile;
  for (const SequenceSource& source : kSequenceSources) {
    SetText(profile.sequences.*source.field, source.built_in);
  }
  return profile;
}

void LoadTerminalProfile(TerminalProfile& profile) {
  profile = BuiltInTerminalProfile();
  LoadEntry(profile);
  if (LocaleIsUtf8()) {
    profile.glyphs = GlyphMode::kUtf8;
  } else if (profile.sequences.enter_line_drawing.Present()) {
    profile.glyphs = GlyphMode::kLineDrawing;
  } else {
    profile.glyphs = GlyphMode::kAscii;
  }
}

}  // namespace platform
