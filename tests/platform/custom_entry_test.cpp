// A terminal whose terminfo entry gives sequences of its own gets exactly those:
// the entry is compiled with tic into a directory of the test's own and named by
// TERM, as a system's entry would be.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/terminal_output.h"
#include "platform/linux/terminal_profile.h"

namespace {

// Every sequence the writer may send, none of them ANSI.
constexpr const char kEntry[] =
    "tgw-custom|a terminal whose sequences are its own,\n"
    "\tam, bce, xenl, colors#8, cols#80, lines#25,\n"
    "\tcup=<M%p1%d.%p2%d>, cuf=<R%p1%d>, cr=<L>, cub1=<l>, cud=<D%p1%d>,\n"
    "\tech=<E%p1%d>, clear=<C>, ed=<J>,\n"
    "\tsetaf=<F%p1%d>, setab=<B%p1%d>, sgr0=<0>, bold=<b>, rev=<r>, blink=<k>,\n"
    "\tsmam=<W>, rmam=<w>, civis=<h>, cnorm=<s>,\n";

class CustomEntryTest : public testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("tgw-terminfo-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory_);
    const std::filesystem::path source = directory_ / "custom.src";
    std::ofstream(source) << kEntry;
    const std::string command =
        "tic -o '" + directory_.string() + "' '" + source.string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "tic could not compile the entry";
    Keep("TERMINFO", directory_.c_str());
    Keep("TERM", "tgw-custom");
    Keep("LANG", "C.UTF-8");
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
  }
  void TearDown() override {
    for (const Saved& saved : saved_) {
      if (saved.had) {
        setenv(saved.name, saved.value.c_str(), 1);
      } else {
        unsetenv(saved.name);
      }
    }
    std::filesystem::remove_all(directory_);
  }

 private:
  struct Saved {
    const char* name;
    bool had;
    std::string value;
  };
  void Keep(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
    setenv(name, value, 1);
  }

  std::filesystem::path directory_;
  std::vector<Saved> saved_;
};

std::string Bytes(const std::uint8_t* out, std::size_t length) {
  return std::string(reinterpret_cast<const char*>(out), length);
}

TEST_F(CustomEntryTest, GetsTheEntrysOwnSequencesAndNoOthers) {
  platform::TerminalProfile profile;
  platform::LoadTerminalProfile(profile);
  ASSERT_TRUE(profile.from_terminfo);
  platform::FrameWriter writer(profile);
  std::uint8_t out[4096];
  EXPECT_EQ(Bytes(out, writer.Start(out, sizeof out)), "<h><w>");

  platform::Frame frame;
  for (auto& row : frame.cells) {
    for (platform::Cell& cell : row) cell = {0x20, 0x07, true};
  }
  frame.clears = 1;
  frame.clear_attribute = 0x07;
  const auto put = [&](int row, int column, char character, std::uint8_t attribute) {
    frame.cells[row - 1][column - 1] = {static_cast<std::uint8_t>(character), attribute, true};
  };
  put(2, 3, 'A', 0x1E);  // yellow on blue: bright through bold
  put(2, 4, 'B', 0x07);  // bold off: only a reset does that
  put(2, 6, 'C', 0x07);  // past an unchanged blank
  for (int column = 20; column <= 60; ++column) put(3, column, ' ', 0x40);  // a red run
  put(3, 61, 'D', 0x47);
  frame.cursor_row = 5;
  frame.cursor_column = 1;
  EXPECT_EQ(Bytes(out, writer.Update(frame, out, sizeof out)),
            "<h><w><0><F7><B0><C>"  // modes again, then the whole display erased in black
            "<M1.2><b><F3><B4>A<0><F7><B0>B C"
            "<M2.19><F0><B1><E41><R41><F7>D");  // erased, then past the run
  EXPECT_EQ(Bytes(out, writer.Finish(out, sizeof out)), "<M4.0><0><W><s>");
}

}  // namespace
