// The masked entry under a hostile keyboard: random bytes, sequences split across
// reads or cut by a pause, NUL bytes, ten megabytes pasted at once. The entry never
// holds more than 15 bytes and no frame ever shows anything but the field's blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "console/console.h"
#include "console/masked_entry.h"
#include "tests/hostile/stream_device.h"

namespace hostile {
namespace {

constexpr int kFieldRow = 16;
constexpr int kFieldColumn = 33;
constexpr int kFieldWidth = 15;

void TwoBells(console::Console& console) {
  console.Beep();
  console.Beep();
}

// A console with a field drawn as the flows draw it, and a check of every frame
// against the screen as it was before the entry.
class EntryBench {
 public:
  EntryBench(std::string input, std::size_t largest_piece, unsigned seed)
      : device_(std::move(input), largest_piece, seed), console_(device_) {
    console_.SetTrapHandler(&TwoBells);
    console_.Locate(1, 1);
    console_.SetColour(15, 1);
    console_.Print("Keys from a hostile terminal: [", false);
    device_.check_frame = [this](const platform::Frame& frame) { CheckFrame(frame); };
  }

  // Draws the field, reads one entry and checks the screen it leaves.
  bool ReadOne(console::Entry& entry) {
    console_.Locate(kFieldRow, kFieldColumn - 1);
    console_.SetColour(14, 4);
    console_.Print("[" + std::string(kFieldWidth, '\xB0') + "]", false);
    console_.Locate(kFieldRow, kFieldColumn);
    console_.SetColour(console::kKeep, 0);
    before_ = console_.Screen().Frame();
    const bool read = console_.Closed() ? false : console::ReadMaskedEntry(console_, entry);
    CheckFrame(console_.Screen().Frame());
    if (read) {
      EXPECT_LE(entry.length, 15u);
      for (std::size_t i = 0; i < entry.length; ++i) EXPECT_GT(static_cast<unsigned char>(entry.bytes[i]), 0x20);
      // The field shows exactly as many blocks as the entry holds, from its start.
      for (int i = 0; i < kFieldWidth; ++i) {
        const std::uint8_t shown = console_.Screen().At(kFieldRow, kFieldColumn + i).character;
        EXPECT_EQ(shown, i < static_cast<int>(entry.length) ? 0xDB : 0xB0) << "cell " << i;
      }
    }
    return read;
  }

  StreamDevice& Device() { return device_; }
  long long bad_frames = 0;

 private:
  void CheckFrame(const platform::Frame& frame) {
    for (int row = 1; row <= platform::kScreenRows; ++row) {
      for (int column = 1; column <= platform::kScreenColumns; ++column) {
        const platform::Cell& now = frame.cells[row - 1][column - 1];
        const platform::Cell& was = before_.cells[row - 1][column - 1];
        const bool in_field = row == kFieldRow && column >= kFieldColumn && column < kFieldColumn + kFieldWidth;
        const bool ok = in_field ? (now.character == 0xB0 || now.character == 0xDB)
                                 : (now.character == was.character && now.attribute == was.attribute);
        if (!ok && bad_frames++ < 5) {
          ADD_FAILURE() << "row " << row << " column " << column << " shows " << int(now.character);
        }
      }
    }
  }

  StreamDevice device_;
  console::Console console_;
  platform::Frame before_;
};

std::string RandomBytes(std::size_t count, unsigned seed, int lowest, int highest, std::string_view excluded = {}) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(lowest, highest);
  std::string bytes;
  bytes.reserve(count);
  while (bytes.size() < count) {
    const char c = static_cast<char>(byte(random));
    if (excluded.find(c) == std::string_view::npos) bytes.push_back(c);
  }
  return bytes;
}

TEST(HostileEntry, RandomBytesWithPausesNeverShowAndNeverOverfill) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string input = RandomBytes(200'000, seed, 0, 255);
    EntryBench bench(input, seed == 1 ? 1 : 512, seed);
    std::mt19937 random(seed);
    for (int i = 0; i < 2000; ++i) bench.Device().PauseBefore(random() % input.size());
    console::Entry entry;
    int entries = 0;
    while (bench.ReadOne(entry)) ++entries;
    EXPECT_TRUE(bench.Device().Exhausted());
    EXPECT_GT(entries, 100);  // Enter is among the bytes: many entries ended
    EXPECT_EQ(bench.bad_frames, 0);
  }
}

TEST(HostileEntry, SequencesSplitAcrossReadsAddNothing) {
  // What terminals send for keys without a character, Ctrl+Page Up among them, and
  // the NUL of Ctrl+Space. Delivered a few bytes at a time, but in time.
  const char* const kSequences[] = {
      "\x1b[A",   "\x1b[B",   "\x1b[C",    "\x1b[D",    "\x1bOA",    "\x1bOD",    "\x1b[H",   "\x1b[F",
      "\x1bOH",   "\x1bOF",   "\x1b[1~",   "\x1b[2~",   "\x1b[3~",   "\x1b[4~",   "\x1b[5~",  "\x1b[6~",
      "\x1bOP",   "\x1bOQ",   "\x1bOR",    "\x1bOS",    "\x1b[15~",  "\x1b[17~",  "\x1b[18~", "\x1b[19~",
      "\x1b[20~", "\x1b[21~", "\x1b[23~",  "\x1b[24~",  "\x1b[1;5A", "\x1b[1;2D", "\x1b[5;5~", "\x1b[3;3~",
      "\x1b[[A",  "\x1b[[E",  "\x1b[1;6C", "\x1b[6;2~", "\x1bO5A"};
  std::mt19937 random(7);
  std::string input;
  while (input.size() < 150'000) {
    input += random() % 8 == 0 ? std::string(1, '\0') : kSequences[random() % std::size(kSequences)];
  }
  input += "\r";
  for (std::size_t largest_piece : {1u, 3u, 7u}) {
    SCOPED_TRACE("pieces of up to " + std::to_string(largest_piece) + " bytes");
    EntryBench bench(input, largest_piece, 11);
    console::Entry entry;
    ASSERT_TRUE(bench.ReadOne(entry));
    EXPECT_EQ(entry.length, 0u) << "a key without a character was taken as characters";
    EXPECT_TRUE(bench.Device().Exhausted());
    EXPECT_EQ(bench.bad_frames, 0);
  }
}

TEST(HostileEntry, TenMegabytesPastedAtOnce) {
  constexpr std::size_t kPasted = 10 * 1024 * 1024;
  struct Paste {
    const char* name;
    int lowest;
    int highest;
  };
  for (const Paste& paste : {Paste{"printable", 0x21, 0x7E}, Paste{"any byte but Enter", 0, 255}}) {
    SCOPED_TRACE(paste.name);
    const std::string pasted = RandomBytes(kPasted, 5, paste.lowest, paste.highest, "\r\n");
    EntryBench bench(pasted + "\r", 1 << 16, 5);
    console::Entry entry;
    ASSERT_TRUE(bench.ReadOne(entry));
    if (paste.lowest == 0x21) {
      EXPECT_EQ(std::string(entry.View()), pasted.substr(0, 15));
      EXPECT_EQ(bench.Device().bells, static_cast<long long>(kPasted - 15));
    }
    // Any bytes may hold the numeric pad's Enter too: read on until the keyboard is gone.
    while (bench.ReadOne(entry)) {
    }
    EXPECT_TRUE(bench.Device().Exhausted());
    EXPECT_EQ(bench.bad_frames, 0);
    std::printf("[ figures  ] %s paste of %zu bytes: %lld bells, %lld frames\n", paste.name, kPasted,
                bench.Device().bells, bench.Device().frames);
  }
}

}  // namespace
}  // namespace hostile
