// The key slots a LUKS header has taken, read from what `cryptsetup luksDump`
// writes for each version of the header.
#include "platform/linux/luks_slots.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// Feeds a dump to the reader a line at a time, as it comes from the tool.
platform::LuksSlots Read(std::string_view dump) {
  // The reader carries state from line to line, such as the version and the current section, so
  // each dump gets a fresh one and its lines go in order.
  platform::LuksSlots slots;
  while (!dump.empty()) {
    const std::size_t end = dump.find('\n');
    slots.ReadLine(dump.substr(0, end));
    // A last line without a newline gives npos, and npos + 1 would wrap to 0: nothing would be
    // removed and the loop would never end. Removing the whole rest avoids that.
    dump.remove_prefix(end == std::string_view::npos ? dump.size() : end + 1);
  }
  return slots;
}

// Slots 0, 1 and 3 are taken. The indented lines between them hold numbers that must not be read
// as slots.
constexpr std::string_view kLuks1 =
    "LUKS header information for /dev/vdb\n"
    "\n"
    "Version:       \t1\n"
    "Cipher name:   \taes\n"
    "Cipher mode:   \txts-plain64\n"
    "Payload offset:\t4096\n"
    "MK bits:       \t512\n"
    "MK digest:     \t7d 3c 1a 21 44 0e 9b 2c 55 5d 8a 5a 0b 29 5c 4f 01 02 03 04 \n"
    "MK iterations: \t102400\n"
    "UUID:          \t0a1b2c3d-0000-4000-8000-000000000001\n"
    "\n"
    "Key Slot 0: ENABLED\n"
    "\tIterations:         \t1581510\n"
    "\tSalt:               \t47 19 2f 6c 3e 3a 95 5d 22 1c 4d 7e 9f 30 21 11 \n"
    "\t                      \t0a 8b 3c 6d 7e 1f 20 31 42 53 64 75 86 97 a8 b9 \n"
    "\tKey material offset:\t8\n"
    "\tAF stripes:            \t4000\n"
    "Key Slot 1: ENABLED\n"
    "\tIterations:         \t1590000\n"
    "\tKey material offset:\t512\n"
    "Key Slot 2: DISABLED\n"
    "Key Slot 3: ENABLED\n"
    "Key Slot 4: DISABLED\n"
    "Key Slot 5: DISABLED\n"
    "Key Slot 6: DISABLED\n"
    "Key Slot 7: DISABLED\n";

// Debian's default: slot 0 free, an unbound slot taken, and "N:" entries under
// the sections beside the key slots' that are no key slots.
constexpr std::string_view kLuks2 =
    "LUKS header information\n"
    "Version:       \t2\n"
    "Epoch:         \t6\n"
    "Metadata area: \t16384 [bytes]\n"
    "Keyslots area: \t16744448 [bytes]\n"
    "UUID:          \t0a1b2c3d-0000-4000-8000-000000000002\n"
    "Label:         \t(no label)\n"
    "Subsystem:     \t(no subsystem)\n"
    "Flags:       \t(no flags)\n"
    "\n"
    "Data segments:\n"
    "  0: crypt\n"
    "\toffset: 16777216 [bytes]\n"
    "\tlength: (whole device)\n"
    "\tcipher: aes-xts-plain64\n"
    "\tsector: 512 [bytes]\n"
    "\n"
    "Keyslots:\n"
    "  1: luks2\n"
    "\tKey:        512 bits\n"
    "\tPriority:   normal\n"
    "\tCipher:     aes-xts-plain64\n"
    "\tPBKDF:      argon2id\n"
    "\tSalt:       5e 1d 0f 3a 22 19 aa 3c 4d 5e 6f 70 81 92 a3 b4 \n"
    "\t            c5 d6 e7 f8 09 1a 2b 3c 4d 5e 6f 70 81 92 a3 b4 \n"
    "\tArea offset:32768 [bytes]\n"
    "\tDigest ID:  0\n"
    "  2: luks2 (unbound)\n"
    "\tKey:        512 bits\n"
    "\tPriority:   normal\n"
    "  4: luks2\n"
    "\tKey:        512 bits\n"
    "\tDigest ID:  0\n"
    "Tokens:\n"
    "  0: systemd-tpm2\n"
    "\tKeyslot:    4\n"
    "Digests:\n"
    "  0: pbkdf2\n"
    "\tHash:       sha256\n"
    "\tIterations: 129774\n";

TEST(LuksSlots, Luks1TellsEachOfItsEightSlots) {
  const platform::LuksSlots slots = Read(kLuks1);
  // Slots 0 and 1 are ENABLED and 2 is the first DISABLED one; that 3 is taken again does not
  // matter.
  EXPECT_EQ(slots.FirstFree(), 2);
}

// Slots 1, 2 and 4 are listed, so 0 is the lowest one missing. If a "0:" entry of the data
// segments, tokens or digests were counted as a key slot, the answer would be 3.
TEST(LuksSlots, Luks2ListsOnlyTheTakenKeySlots) {
  // Not 0: the data segment's and the digest's "0:" are no key slots.
  EXPECT_EQ(Read(kLuks2).FirstFree(), 0);
}

// Slots 0 to 8 are taken, one more than the eight a LUKS1 header has, so the answer 9 shows that
// the LUKS1 limit is not applied to version 2.
TEST(LuksSlots, Luks2SlotsBeyondLuks1s) {
  std::string dump = "Version:       \t2\nKeyslots:\n";
  for (int slot = 0; slot < 9; ++slot) dump += "  " + std::to_string(slot) + ": luks2\n\tKey:        512 bits\n";
  dump += "Tokens:\n";
  EXPECT_EQ(Read(dump).FirstFree(), 9);
}

// The version line decides the limit: slots 0 to 7 fill a version 1 header and slots 0 to 31 a
// version 2 one. With no slot left the answer is -1, not the next number.
TEST(LuksSlots, FullHeadersHaveNoFreeSlot) {
  std::string luks1 = "Version:       \t1\n";
  for (int slot = 0; slot < 8; ++slot) luks1 += "Key Slot " + std::to_string(slot) + ": ENABLED\n";
  EXPECT_EQ(Read(luks1).FirstFree(), -1);
  std::string luks2 = "Version:       \t2\nKeyslots:\n";
  for (int slot = 0; slot < 32; ++slot) luks2 += "  " + std::to_string(slot) + ": luks2\n";
  EXPECT_EQ(Read(luks2).FirstFree(), -1);
}

// The answer is the same -1 as for a full header, so a caller is never given a slot number from a
// dump that could not be interpreted.
TEST(LuksSlots, AHeaderNotUnderstoodHasNoFreeSlot) {
  struct Case {
    const char* dump;
  };
  // The second and third dumps list only slot 1 and would give 0 if the version were not checked.
  constexpr Case kCases[] = {
      {""},
      {"Keyslots:\n  1: luks2\n"},                        // no version
      {"Version:       \t3\nKeyslots:\n  1: luks2\n"},  // one not known
      {"cryptsetup: Device /dev/vdb is not a valid LUKS device.\n"},
  };
  for (const Case& test : kCases) EXPECT_EQ(Read(test.dump).FirstFree(), -1) << test.dump;
}

}  // namespace
