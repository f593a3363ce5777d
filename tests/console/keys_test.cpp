/*
 * Checks the decoder that turns terminal bytes into PC keys, one key per call, from the front of a
 * byte string. A table of byte strings with their expected keys is run twice, with and without
 * more bytes to come, because that flag decides between waiting and settling for a shorter key.
 * Smaller tests cover empty input, code page 437 bytes, BIOS key pairs and sequences announced by
 * a terminal profile. A final test feeds random bytes and checks only rules that hold for any
 * input, such as that decoding makes progress and stays within the bytes given.
 */
#include "console/keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;
using console::DecodeKey;
using console::DecodeResult;
using console::DecodeStatus;
using console::kAlt;
using console::kCtrl;
using console::Key;
using console::kShift;
using platform::KeyName;

// Views the characters as unsigned bytes without copying them. With the default profile no
// sequences are announced, so the built-in forms alone are tested.
DecodeResult Decode(std::string_view bytes, bool more_may_come,
                    const platform::KeyboardProfile& profile = {}) {
  return DecodeKey({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                   more_may_come, profile);
}

// Turns a key into text so that a failed comparison shows readable codes: Character('a') gives
// "61h", Scan(0x48) gives "00h 48h". The leading 00h is fixed text chosen by the length; the
// random-bytes test checks that byte itself.
std::string Describe(const Key& key) {
  char text[16];
  if (key.length == 1)
    std::snprintf(text, sizeof text, "%02Xh", key.bytes[0]);
  else if (key.length == 2)
    std::snprintf(text, sizeof text, "00h %02Xh", key.bytes[1]);
  else
    std::snprintf(text, sizeof text, "none");
  return text;
}

// kWhole: the bytes are a whole key however many more may come. kCutShort: they
// could still grow into a longer key, so the decoder waits while more may come
// and settles for the key given once none will.
enum Arrival { kWhole, kCutShort };

// One input and the first key expected from it. The name becomes part of the test's name, so it
// must be unique in the table and hold only letters, digits or underscores.
struct KeyCase {
  const char* name;
  std::string_view bytes;
  Arrival arrival;
  // Bytes the key takes from the front, which can be fewer than were given: "\033[Ax" has four
  // bytes, the key takes 3 and x stays for the next call.
  std::size_t consumed;
  Key key;
  // The name and modifiers default to none, so rows for plain characters leave them out.
  KeyName key_name = KeyName::kNone;
  std::uint8_t modifiers = 0;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

Key Char(std::uint8_t c) { return Key::Character(c); }
Key Scan(std::uint8_t code) { return Key::Scan(code); }

// In sequences with a modifier, the number after the semicolon is 1 plus Shift 1, Alt 2, Ctrl 4,
// so "\033[1;5A" is Ctrl+Up and "\033[5;6~" is Ctrl+Shift+Page Up. Scan(0) stands for input that
// is consumed but has no PC key. Mind the escapes in new rows: "\0331" is Escape and then 1, as an
// octal escape ends after three digits, but a hex escape runs on, which is why broken UTF-8 before
// an A is written "\303A". The NUL row needs the sv suffix, or the view would stop at the zero and
// be empty.
const KeyCase kKeyCases[] = {
    // Characters.
    {"Letter", "a", kWhole, 1, Char('a')},
    {"Tilde", "~", kWhole, 1, Char('~')},
    {"LoneCarriageReturnIsEnter", "\r", kCutShort, 1, Char(0x0D)},
    {"CarriageReturnLineFeedIsOneEnter", "\r\n", kWhole, 2, Char(0x0D)},
    {"CarriageReturnThenLetterIsEnter", "\rx", kWhole, 1, Char(0x0D)},
    {"LineFeedIsEnter", "\n", kWhole, 1, Char(0x0D)},
    {"LineFeedThenCarriageReturnIsTwoKeys", "\n\r", kWhole, 1, Char(0x0D)},
    {"DeleteIsBackspace", "\x7f", kWhole, 1, Char(0x08)},
    {"ControlHIsBackspace", "\b", kWhole, 1, Char(0x08)},
    {"Tab", "\t", kWhole, 1, Char(0x09)},
    {"ControlCAsTyped", "\x03", kWhole, 1, Char(0x03)},
    {"NulHasNoCharacter", "\0"sv, kWhole, 1, Scan(0x03), KeyName::kNone, kCtrl},
    // Escape and Alt.
    {"LoneEscape", "\033", kCutShort, 1, Char(0x1B)},
    {"EscapeTwiceIsOneEscape", "\033\033", kCutShort, 2, Char(0x1B)},
    {"EscapeTwiceThenLetter", "\033\033x", kWhole, 2, Char(0x1B)},
    {"EscapeBeforeEnterKeepsTheEnter", "\033\r", kWhole, 1, Char(0x1B)},
    {"AltQ", "\033q", kWhole, 2, Scan(0x10), KeyName::kNone, kAlt},
    {"AltShiftQ", "\033Q", kWhole, 2, Scan(0x10), KeyName::kNone, kAlt | kShift},
    {"AltM", "\033m", kWhole, 2, Scan(0x32), KeyName::kNone, kAlt},
    {"AltA", "\033a", kWhole, 2, Scan(0x1E), KeyName::kNone, kAlt},
    {"AltZ", "\033z", kWhole, 2, Scan(0x2C), KeyName::kNone, kAlt},
    {"Alt1", "\0331", kWhole, 2, Scan(0x78), KeyName::kNone, kAlt},
    {"AltEquals", "\033=", kWhole, 2, Scan(0x83), KeyName::kNone, kAlt},
    {"AltLeftBracketAlone", "\033[", kCutShort, 2, Scan(0x1A), KeyName::kNone, kAlt},
    {"AltShiftOAlone", "\033O", kCutShort, 2, Scan(0x18), KeyName::kNone, kAlt | kShift},
    {"AltWithAnAccentedLetter", "\033\xC3\x9F", kWhole, 3, Scan(0), KeyName::kNone, kAlt},
    // Cursor keys, CSI and SS3.
    {"CsiUp", "\033[A", kWhole, 3, Scan(0x48), KeyName::kUp},
    {"CsiDown", "\033[B", kWhole, 3, Scan(0x50), KeyName::kDown},
    {"CsiRight", "\033[C", kWhole, 3, Scan(0x4D), KeyName::kRight},
    {"CsiLeft", "\033[D", kWhole, 3, Scan(0x4B), KeyName::kLeft},
    {"CsiHome", "\033[H", kWhole, 3, Scan(0x47), KeyName::kHome},
    {"CsiEnd", "\033[F", kWhole, 3, Scan(0x4F), KeyName::kEnd},
    {"Ss3Up", "\033OA", kWhole, 3, Scan(0x48), KeyName::kUp},
    {"Ss3Down", "\033OB", kWhole, 3, Scan(0x50), KeyName::kDown},
    {"Ss3Right", "\033OC", kWhole, 3, Scan(0x4D), KeyName::kRight},
    {"Ss3Left", "\033OD", kWhole, 3, Scan(0x4B), KeyName::kLeft},
    {"Ss3Home", "\033OH", kWhole, 3, Scan(0x47), KeyName::kHome},
    {"Ss3End", "\033OF", kWhole, 3, Scan(0x4F), KeyName::kEnd},
    {"Ss3F1", "\033OP", kWhole, 3, Scan(0x3B), KeyName::kF1},
    {"Ss3F2", "\033OQ", kWhole, 3, Scan(0x3C), KeyName::kF2},
    {"Ss3F3", "\033OR", kWhole, 3, Scan(0x3D), KeyName::kF3},
    {"Ss3F4", "\033OS", kWhole, 3, Scan(0x3E), KeyName::kF4},
    {"KeypadEnter", "\033OM", kWhole, 3, Char(0x0D)},
    {"KeypadDigit", "\033Op", kWhole, 3, Char('0')},
    {"SequenceLeavesWhatFollows", "\033[Ax", kWhole, 3, Scan(0x48), KeyName::kUp},
    // Tilde forms.
    {"Tilde1Home", "\033[1~", kWhole, 4, Scan(0x47), KeyName::kHome},
    {"Tilde2Insert", "\033[2~", kWhole, 4, Scan(0x52), KeyName::kInsert},
    {"Tilde3Delete", "\033[3~", kWhole, 4, Scan(0x53), KeyName::kDelete},
    {"Tilde4End", "\033[4~", kWhole, 4, Scan(0x4F), KeyName::kEnd},
    {"Tilde5PageUp", "\033[5~", kWhole, 4, Scan(0x49), KeyName::kPageUp},
    {"Tilde6PageDown", "\033[6~", kWhole, 4, Scan(0x51), KeyName::kPageDown},
    {"Tilde7Home", "\033[7~", kWhole, 4, Scan(0x47), KeyName::kHome},
    {"Tilde8End", "\033[8~", kWhole, 4, Scan(0x4F), KeyName::kEnd},
    {"Tilde11F1", "\033[11~", kWhole, 5, Scan(0x3B), KeyName::kF1},
    {"Tilde15F5", "\033[15~", kWhole, 5, Scan(0x3F), KeyName::kF5},
    {"Tilde17F6", "\033[17~", kWhole, 5, Scan(0x40), KeyName::kF6},
    {"Tilde21F10", "\033[21~", kWhole, 5, Scan(0x44), KeyName::kF10},
    {"Tilde23F11", "\033[23~", kWhole, 5, Scan(0x85), KeyName::kF11},
    {"Tilde24F12", "\033[24~", kWhole, 5, Scan(0x86), KeyName::kF12},
    {"LinuxConsoleF1", "\033[[A", kWhole, 4, Scan(0x3B), KeyName::kF1},
    {"LinuxConsoleF5", "\033[[E", kWhole, 4, Scan(0x3F), KeyName::kF5},
    // Modifiers.
    {"CtrlUp", "\033[1;5A", kWhole, 6, Scan(0x8D), KeyName::kUp, kCtrl},
    {"CtrlLeft", "\033[1;5D", kWhole, 6, Scan(0x73), KeyName::kLeft, kCtrl},
    {"CtrlRight", "\033[1;5C", kWhole, 6, Scan(0x74), KeyName::kRight, kCtrl},
    {"CtrlHome", "\033[1;5H", kWhole, 6, Scan(0x77), KeyName::kHome, kCtrl},
    {"CtrlEnd", "\033[1;5F", kWhole, 6, Scan(0x75), KeyName::kEnd, kCtrl},
    {"CtrlPageUp", "\033[5;5~", kWhole, 6, Scan(0x84), KeyName::kPageUp, kCtrl},
    {"CtrlShiftPageUp", "\033[5;6~", kWhole, 6, Scan(0x84), KeyName::kPageUp, kCtrl | kShift},
    {"AltPageUp", "\033[5;3~", kWhole, 6, Scan(0x99), KeyName::kPageUp, kAlt},
    {"CtrlPageDown", "\033[6;5~", kWhole, 6, Scan(0x76), KeyName::kPageDown, kCtrl},
    {"ShiftF1", "\033[1;2P", kWhole, 6, Scan(0x54), KeyName::kF1, kShift},
    {"OlderSs3CtrlF1", "\033O5P", kWhole, 4, Scan(0x5E), KeyName::kF1, kCtrl},
    {"AltUpAsEscapeBeforeTheSequence", "\033\033[A", kWhole, 4, Scan(0x98), KeyName::kUp, kAlt},
    {"ShiftTab", "\033[Z", kWhole, 3, Scan(0x0F), KeyName::kNone, kShift},
    // Sequences we do not know are taken whole.
    {"UnknownTildeCode", "\033[99~", kWhole, 5, Scan(0)},
    {"TerminalReply", "\033[?1;2c", kWhole, 7, Scan(0)},
    {"UnknownLinuxForm", "\033[[Z", kWhole, 4, Scan(0)},
    {"CutShortCsi", "\033[1;5", kCutShort, 5, Scan(0)},
    {"CutShortLinuxForm", "\033[[", kCutShort, 3, Scan(0)},
    {"CsiBrokenByControlByte", "\033[1;5\x03", kWhole, 5, Scan(0)},
    {"EndlessCsi", "\033[11111111111111111111111111111111111111111", kWhole, 32, Scan(0)},
    // UTF-8.
    {"SharpS", "\xC3\x9F", kWhole, 2, Char(0xE1)},
    {"EAcute", "\xC3\xA9", kWhole, 2, Char(0x82)},
    {"LightShadeGlyph", "\xE2\x96\x91", kWhole, 3, Char(0xB0)},
    {"EuroHasNoCodePage437Byte", "\xE2\x82\xAC", kWhole, 3, Scan(0)},
    {"NoteGlyphIsNotEnter", "\xE2\x99\xAA", kWhole, 3, Scan(0)},
    // Bytes that are not UTF-8 come from a terminal that sends code page 437.
    {"CutShortUtf8", "\xC3", kCutShort, 1, Char(0xC3)},
    {"CutShortThreeByteUtf8", "\xE2\x96", kCutShort, 1, Char(0xE2)},
    {"BrokenUtf8KeepsTheNextByte", "\303A", kWhole, 1, Char(0xC3)},
    {"StrayContinuationByte", "\x9F", kWhole, 1, Char(0x9F)},
    {"OverlongForm", "\xE0\x80\x80", kWhole, 1, Char(0xE0)},
    {"InvalidLeadByte", "\xFF", kWhole, 1, Char(0xFF)},
};

class KeyCaseTest : public ::testing::TestWithParam<KeyCase> {};

// Runs each row with both values of the flag. A kWhole row must give the same key both times. A
// kCutShort row must first report kIncomplete and then the key: a lone "\033" waits while more may
// come, and is Escape with 1 byte consumed once none will.
TEST_P(KeyCaseTest, DecodesAsThePcKeyboardReportsIt) {
  const KeyCase& c = GetParam();
  for (const bool more_may_come : {true, false}) {
    SCOPED_TRACE(more_may_come ? "more may come" : "no more to come");
    const DecodeResult r = Decode(c.bytes, more_may_come);
    if (c.arrival == kCutShort && more_may_come) {
      EXPECT_EQ(r.status, DecodeStatus::kIncomplete);
      // An incomplete result carries no key, so the row's key and count are left for the second
      // pass.
      continue;
    }
    // Stops here on any other status, since the key fields below mean something only for kKey.
    ASSERT_EQ(r.status, DecodeStatus::kKey);
    EXPECT_EQ(r.consumed, c.consumed);
    EXPECT_EQ(Describe(r.key.key), Describe(c.key));
    EXPECT_EQ(r.key.name, c.key_name);
    EXPECT_EQ(r.key.modifiers, c.modifiers);
  }
}

// The generator puts the row's name in place of an index, so a failure or a test filter can point
// to one row.
INSTANTIATE_TEST_SUITE_P(Keys, KeyCaseTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Empty input is told apart from a sequence that is cut short: the status is kEmpty whether or not
// more may come.
TEST(DecodeKeyTest, NoBytesIsNoKey) {
  EXPECT_EQ(Decode("", true).status, DecodeStatus::kEmpty);
  EXPECT_EQ(Decode("", false).status, DecodeStatus::kEmpty);
}

// A code page 437 terminal sends its bytes as they are; those that cannot start
// UTF-8 are characters at once, and one that could is one when the next byte does
// not go on with it.
TEST(DecodeKeyTest, HighBytesThatAreNotUtf8AreCodePage437) {
  // The first two start like UTF-8 but go on with a byte that is no continuation: E1h before a
  // blank, C3h before another C3h. FFh and 9Fh cannot start UTF-8 at all.
  for (const std::string_view bytes : {"\xE1 "sv, "\xC3\xC3"sv, "\xFF"sv, "\x9F"sv}) {
    SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
    // More may come, yet a key is required now: the next byte, or the byte itself, has already
    // ruled UTF-8 out.
    const DecodeResult r = Decode(bytes, true);
    ASSERT_EQ(r.status, DecodeStatus::kKey);
    // One byte only, so that the byte which broke the sequence is decoded as a key of its own.
    EXPECT_EQ(r.consumed, 1u);
    EXPECT_EQ(Describe(r.key.key), Describe(Char(static_cast<std::uint8_t>(bytes[0]))));
  }
}

// Keys as the PC's BIOS hands them over (character, scan code), two bytes each:
// what a PC console reads through INT 16h.
TEST(DecodeKeyTest, BiosPairsGiveTheCharacterOrZeroAndTheScanCode) {
  // In this mode the input is read as pairs of bytes, with no escape sequences or UTF-8.
  platform::KeyboardProfile profile;
  profile.bios_pairs = true;
  struct Case {
    std::string_view bytes;
    // The expected key in the form Describe gives it.
    std::string key;
    KeyName name;
    std::uint8_t modifiers;
  };
  // A first byte of 00h, or of E0h with a scan code that is not zero, gives a key without a
  // character, so E0h 48h becomes 00h 48h. Otherwise the first byte is the character and the scan
  // code is dropped: 61h 1Eh becomes 61h, and E0h 00h stays E0h. The sv suffix keeps the zero
  // bytes in the views.
  const Case cases[] = {
      {"a\x1E"sv, "61h", KeyName::kNone, 0},
      {"\x0D\x1C"sv, "0Dh", KeyName::kNone, 0},          // Enter, no line feed to wait for
      {"\x1B\x01"sv, "1Bh", KeyName::kNone, 0},          // Escape, no sequence to wait for
      {"\x03\x2E"sv, "03h", KeyName::kNone, 0},          // an untrapped Ctrl+C
      {"\xE0\x00"sv, "E0h", KeyName::kNone, 0},          // the character E0h, typed with Alt
      {"\x00\x48"sv, "00h 48h", KeyName::kNone, 0},      // Up
      {"\xE0\x48"sv, "00h 48h", KeyName::kNone, 0},      // Up of the cursor block
      // Ctrl with Page Up of either block, also with Shift or a lock on: the keyboard
      // interrupt swallows the trap by its own rule, so what the BIOS still gives is
      // a key without a character.
      {"\xE0\x84"sv, "00h 84h", KeyName::kNone, 0},
      {"\x00\x84"sv, "00h 84h", KeyName::kNone, 0},
  };
  for (const Case& c : cases) {
    const DecodeResult r = Decode(c.bytes, true, profile);
    ASSERT_EQ(r.status, DecodeStatus::kKey) << Describe(r.key.key);
    // Both bytes go together, even where the key keeps just the character; taking one would shift
    // every pair after it.
    EXPECT_EQ(r.consumed, 2u);
    EXPECT_EQ(Describe(r.key.key), c.key);
    // The name stays kNone in this mode, even for Up, so code that goes by names cannot count on
    // them here.
    EXPECT_EQ(r.key.name, c.name);
    EXPECT_EQ(r.key.modifiers, c.modifiers);
  }
}

// Builds a profile that announces the given sequences, in the order listed. The list must fit in
// the profile's `sequences`, as `sequence_count` is the index of the next one to be filled.
platform::KeyboardProfile ProfileWith(std::initializer_list<platform::KeySequence> sequences) {
  platform::KeyboardProfile profile;
  for (const platform::KeySequence& s : sequences) profile.sequences[profile.sequence_count++] = s;
  return profile;
}

// Announced sequences are added to the built-in ones and follow the same rules: they can be cut
// short, can have an Escape in front for Alt, and leave the bytes behind them alone.
TEST(DecodeKeyTest, TakesTheSequencesTheTerminalAnnounces) {
  const platform::KeyboardProfile profile = ProfileWith({
      {KeyName::kF1, "\033[224z"},
      {KeyName::kHome, "\033[214z"},
      {KeyName::kLeft, "\b"},  // a control byte stays what it is
  });
  struct Case {
    std::string_view bytes;
    bool more_may_come;
    DecodeStatus status;
    std::size_t consumed;
    Key key;
  };
  // "\033[224z" is six bytes and F1. Without the z and with no more to come, its five bytes are
  // taken whole as an unknown key. An Escape in front makes it seven bytes and Alt+F1. The profile
  // announces "\b" for Left, but the byte is still Backspace.
  const Case cases[] = {
      {"\033[224z", true, DecodeStatus::kKey, 6, Scan(0x3B)},
      {"\033[214zq", true, DecodeStatus::kKey, 6, Scan(0x47)},
      {"\033[22", true, DecodeStatus::kIncomplete, 0, {}},
      {"\033[224", false, DecodeStatus::kKey, 5, Scan(0)},
      {"\033\033[224z", true, DecodeStatus::kKey, 7, Scan(0x68)},  // Alt+F1
      {"\b", true, DecodeStatus::kKey, 1, Char(0x08)},
      {"\033[A", true, DecodeStatus::kKey, 3, Scan(0x48)},  // the built-in forms still count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    const DecodeResult r = Decode(c.bytes, c.more_may_come, profile);
    ASSERT_EQ(r.status, c.status);
    // Nothing was decoded for the kIncomplete row, so its count of 0 and empty key are
    // placeholders and are not compared.
    if (c.status != DecodeStatus::kKey) continue;
    EXPECT_EQ(r.consumed, c.consumed);
    EXPECT_EQ(Describe(r.key.key), Describe(c.key));
  }
}

// Bytes a terminal might send in any order: sequence starts, parameters, UTF-8
// leads and continuations, controls.
std::string RandomBytes(std::mt19937& random) {
  // Escape stands here three times, and the bracket, O and semicolon twice, so that random picks
  // form sequences more often than an even choice would.
  static constexpr std::string_view kAlphabet =
      "\033\033\033[[OO;;0159~AaPZz\r\n\x7f\b\t\x03 \xC3\xE2\xF0\x9F\x80\xBF\xFF"sv;
  // At least one byte, so each round decodes something, and at most 40, the bound on keys that the
  // caller checks.
  std::uniform_int_distribution<std::size_t> length(1, 40);
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  // Drawn as int because the standard distribution does not accept character types; the value is
  // narrowed to a byte afterwards.
  std::uniform_int_distribution<int> any(0, 255);
  std::string bytes(length(random), '\0');
  // About one byte in four can have any value, and the rest come from the alphabet, so malformed
  // input turns up inside sequences that are nearly valid.
  for (char& b : bytes)
    b = random() % 4 == 0 ? static_cast<char>(any(random)) : kAlphabet[pick(random)];
  return bytes;
}

// A key decoded from a sequence is Escape, a key without a character or a
// character of the numeric pad: never a byte of the sequence read as typed.
bool SequenceKeyIsSound(std::string_view bytes, const DecodeResult& r) {
  // Input that does not start with Escape, and keys without a character, are outside this rule and
  // pass.
  if (bytes[0] != '\033' || r.key.key.length != 1) return true;
  const std::uint8_t c = r.key.key.First();
  // The O admits the numeric pad, as in "\033Op" for 0. Escape is tested first, so a lone Escape
  // decoded as such does not read a second byte that is not there.
  return c == 0x1B || bytes[1] == 'O';
}

// Takes random inputs apart key by key until nothing is left, and checks at each step what must
// hold whatever the bytes are.
TEST(DecodeKeyTest, AnyBytesDecodeIntoKeysThatConsumeThem) {
  // The fixed seed gives the same inputs in each run, so a failure can be repeated.
  std::mt19937 random(20240501);
  // The second profile announces "\033O" for End, which is also the start of the built-in forms
  // such as "\033OA", so a short sequence competes with longer ones.
  const platform::KeyboardProfile profiles[] = {
      {}, ProfileWith({{KeyName::kF1, "\033[224z"}, {KeyName::kEnd, "\033O"}})};
  for (int round = 0; round < 20000; ++round) {
    const std::string input = RandomBytes(random);
    const platform::KeyboardProfile& profile = profiles[round % 2];
    std::string_view rest = input;
    int keys = 0;
    while (!rest.empty()) {
      // The same bytes are decoded with both values of the flag, so that the two answers can be
      // compared below.
      const DecodeResult waiting = Decode(rest, true, profile);
      const DecodeResult r = Decode(rest, false, profile);
      // With no more to come, the decoder has to settle for a key; a kIncomplete here would leave
      // a reader stuck on these bytes.
      ASSERT_EQ(r.status, DecodeStatus::kKey) << testing::PrintToString(input);
      // At least one byte must go, or this loop would not end; no more than there are may go, or
      // remove_prefix below would run past the end.
      ASSERT_GE(r.consumed, 1u);
      ASSERT_LE(r.consumed, rest.size());
      ASSERT_TRUE(r.key.key.length == 1 || (r.key.key.length == 2 && r.key.key.bytes[0] == 0));
      ASSERT_TRUE(SequenceKeyIsSound(rest, r)) << testing::PrintToString(input);
      if (waiting.status == DecodeStatus::kKey) {
        // A key given while more may come is final: later bytes must not change how much it takes.
        // Otherwise the answer must be kIncomplete, and not kEmpty, since there are bytes.
        ASSERT_EQ(waiting.consumed, r.consumed) << testing::PrintToString(input);
      } else {
        ASSERT_EQ(waiting.status, DecodeStatus::kIncomplete);
      }
      rest.remove_prefix(r.consumed);
      // The input has at most 40 bytes and each key takes at least one, so there cannot be more
      // than 40 keys.
      ASSERT_LE(++keys, 40);
    }
  }
}

}  // namespace
