// The data the key decoder works from: the PC scan codes of keys without a
// character, and the byte forms terminals send for them.
#pragma once

#include <cstdint>

#include "console/keys.h"
#include "platform/key_names.h"

namespace console::key_tables {

using platform::KeyName;

// PC scan codes of the keys without a character, as the BIOS reports them alone
// and with Shift, Ctrl or Alt held.
struct ScanCodes {
  KeyName name;
  std::uint8_t plain, shift, ctrl, alt;
};

inline constexpr ScanCodes kScanCodes[] = {
    {KeyName::kUp, 0x48, 0x48, 0x8D, 0x98},     {KeyName::kDown, 0x50, 0x50, 0x91, 0xA0},
    {KeyName::kLeft, 0x4B, 0x4B, 0x73, 0x9B},   {KeyName::kRight, 0x4D, 0x4D, 0x74, 0x9D},
    {KeyName::kHome, 0x47, 0x47, 0x77, 0x97},   {KeyName::kEnd, 0x4F, 0x4F, 0x75, 0x9F},
    {KeyName::kInsert, 0x52, 0x52, 0x92, 0xA2}, {KeyName::kDelete, 0x53, 0x53, 0x93, 0xA3},
    {KeyName::kPageUp, 0x49, 0x49, 0x84, 0x99}, {KeyName::kPageDown, 0x51, 0x51, 0x76, 0xA1},
    {KeyName::kF1, 0x3B, 0x54, 0x5E, 0x68},     {KeyName::kF2, 0x3C, 0x55, 0x5F, 0x69},
    {KeyName::kF3, 0x3D, 0x56, 0x60, 0x6A},     {KeyName::kF4, 0x3E, 0x57, 0x61, 0x6B},
    {KeyName::kF5, 0x3F, 0x58, 0x62, 0x6C},     {KeyName::kF6, 0x40, 0x59, 0x63, 0x6D},
    {KeyName::kF7, 0x41, 0x5A, 0x64, 0x6E},     {KeyName::kF8, 0x42, 0x5B, 0x65, 0x6F},
    {KeyName::kF9, 0x43, 0x5C, 0x66, 0x70},     {KeyName::kF10, 0x44, 0x5D, 0x67, 0x71},
    {KeyName::kF11, 0x85, 0x87, 0x89, 0x8B},    {KeyName::kF12, 0x86, 0x88, 0x8A, 0x8C},
};

// Alt with a typewriter key gives that key's scan code; the rows of the keyboard
// run in scan-code order, unshifted and shifted.
struct AltRow {
  const char* plain;
  const char* shifted;
  std::uint8_t first_scan;
};

inline constexpr AltRow kAltRows[] = {
    {"1234567890-=", "!@#$%^&*()_+", 0x78},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
    {" ", "", 0x39},
};

// Final bytes of CSI and SS3 sequences that name a key.
struct FinalKey {
  char final;
  KeyName name;
};

inline constexpr FinalKey kLetterKeys[] = {
    {'A', KeyName::kUp},   {'B', KeyName::kDown}, {'C', KeyName::kRight}, {'D', KeyName::kLeft},
    {'H', KeyName::kHome}, {'F', KeyName::kEnd},  {'P', KeyName::kF1},    {'Q', KeyName::kF2},
    {'R', KeyName::kF3},   {'S', KeyName::kF4},
};

// The Linux console's "ESC [ [ A" to "ESC [ [ E".
inline constexpr FinalKey kLinuxFunctionKeys[] = {
    {'A', KeyName::kF1}, {'B', KeyName::kF2}, {'C', KeyName::kF3},
    {'D', KeyName::kF4}, {'E', KeyName::kF5},
};

// "ESC [ n ~" forms.
struct TildeKey {
  int code;
  KeyName name;
};

inline constexpr TildeKey kTildeKeys[] = {
    {1, KeyName::kHome},   {2, KeyName::kInsert},   {3, KeyName::kDelete}, {4, KeyName::kEnd},
    {5, KeyName::kPageUp}, {6, KeyName::kPageDown}, {7, KeyName::kHome},   {8, KeyName::kEnd},
    {11, KeyName::kF1},    {12, KeyName::kF2},      {13, KeyName::kF3},    {14, KeyName::kF4},
    {15, KeyName::kF5},    {17, KeyName::kF6},      {18, KeyName::kF7},    {19, KeyName::kF8},
    {20, KeyName::kF9},    {21, KeyName::kF10},     {23, KeyName::kF11},   {24, KeyName::kF12},
};

// The numeric pad in application mode sends SS3 and a letter for each character.
struct KeypadKey {
  char final;
  std::uint8_t character;
};

inline constexpr KeypadKey kKeypadKeys[] = {
    {'M', kEnter}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'},
    {'o', '/'},    {'X', '='}, {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'},
    {'t', '4'},    {'u', '5'}, {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'},
};

// UTF-8 lead bytes: how long the character is, and the range its second byte must
// lie in (which rules out overlong forms and surrogates).
struct Utf8Lead {
  std::uint8_t first, last, length, value_mask, second_low, second_high;
};

inline constexpr Utf8Lead kUtf8Leads[] = {
    {0xC2, 0xDF, 2, 0x1F, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0x0F, 0xA0, 0xBF},
    {0xE1, 0xEC, 3, 0x0F, 0x80, 0xBF}, {0xED, 0xED, 3, 0x0F, 0x80, 0x9F},
    {0xEE, 0xEF, 3, 0x0F, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x07, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x07, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x07, 0x80, 0x8F},
};

}  // namespace console::key_tables
