// Runs inside a terminal emulator: fills it with what "another program" left,
// then paints the pattern frames through the frame writer, gives the terminal
// back, writes one character with the terminal's own attributes, and signals that
// it is done by setting the window title. Waits to be ended after that.
//
// Arguments: width height chunk (bytes per update call; 0 for the whole buffer)
// and, optionally, "clear": then something else writes all over the display before
// a last frame that clears the screen, and a mark ends each row in the column
// after `width`.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/terminal_output.h"
#include "tests/platform/output_pattern.h"

namespace {

void WriteAll(const void* data, std::size_t length) {
  const auto* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t written = write(STDOUT_FILENO, bytes, length);
    if (written <= 0) std::exit(1);
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

void WriteAll(const std::string& text) { WriteAll(text.data(), text.size()); }

std::string Prefill(int width, int height) {
  std::string text = "\033[0m\033[H\033[2J";
  for (int row = 1; row <= height; ++row) {
    text += "\033[" + std::to_string(row) + ";1H" + std::string(width, output_testing::kPrefill);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s width height chunk [clear]\n", argv[0]);
    return 2;
  }
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  const std::size_t chunk = static_cast<std::size_t>(std::atol(argv[3]));

  platform::TerminalProfile profile;
  platform::LoadTerminalProfile(profile);
  WriteAll(Prefill(width, height));

  platform::FrameWriter writer(profile);
  writer.SetSize(height, width);
  std::vector<std::uint8_t> buffer(platform::kMaxFrameBytes);
  const std::size_t capacity = chunk == 0 ? buffer.size() : chunk;
  WriteAll(buffer.data(), writer.Start(buffer.data(), buffer.size()));
  const std::vector<platform::Frame> frames = output_testing::PatternFrames();
  for (std::size_t step = 0; step < frames.size(); ++step) {
    if (step == output_testing::kForgetStep) writer.Forget();
    std::size_t length = 0;
    while ((length = writer.Update(frames[step], buffer.data(), capacity)) > 0) {
      WriteAll(buffer.data(), length);
    }
  }
  if (argc == 5) {
    // Another program's output, in its own colours and modes, over everything.
    std::string foreign = "\033[0;1;35;44m\033[?7h";
    for (int row = 1; row <= height; ++row) {
      foreign += "\033[" + std::to_string(row) + ";1H" + std::string(width, '#');
    }
    WriteAll(foreign + "\033[7;9Hforeign\033[?25h");
    std::size_t length = 0;
    const platform::Frame cleared = output_testing::ClearedFrame(frames.back());
    while ((length = writer.Update(cleared, buffer.data(), capacity)) > 0) {
      WriteAll(buffer.data(), length);
    }
    std::string ends = "\033[0m";
    for (int row = 1; row <= height; ++row) {
      ends += "\033[" + std::to_string(row) + ";" + std::to_string(width + 1) + "H|";
    }
    WriteAll(ends);
  }
  WriteAll(buffer.data(), writer.Finish(buffer.data(), buffer.size()));
  WriteAll(std::string(1, output_testing::kAfterFinish) + "\033]2;painted\033\\");
  for (;;) pause();
}
