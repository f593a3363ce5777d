#include "tests/e2e/e2e_support.h"

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>



namespace e2e {
namespace {

bool IsBlank(int glyph) { return glyph == ' ' || glyph == 0x00 || glyph == 0xFF; }

std::string Hex(int value) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4 & 15], kDigits[value & 15]};
}

std::string Place(int row, int column) {
  return "row " + std::to_string(row) + ", column " + std::to_string(column);
}

}  // namespace

std::string Differences(const PaneCapture& capture, std::span<const Segment> segments, bool whole_screen,
                        int blank_attribute) {
  int expected_glyph[testing_support::kPaneRows][testing_support::kPaneColumns];
  int expected_attribute[testing_support::kPaneRows][testing_support::kPaneColumns];
  bool listed[testing_support::kPaneRows][testing_support::kPaneColumns] = {};
  for (int r = 0; r < testing_support::kPaneRows; ++r) {
    for (int c = 0; c < testing_support::kPaneColumns; ++c) {
      expected_glyph[r][c] = ' ';
      expected_attribute[r][c] = blank_attribute;
    }
  }
  for (const Segment& segment : segments) {
    int column = segment.column;
    for (int copy = 0; copy < segment.repeat; ++copy) {
      for (const char c : segment.text) {
        expected_glyph[segment.row - 1][column - 1] = static_cast<unsigned char>(c);
        expected_attribute[segment.row - 1][column - 1] = segment.attribute;
        listed[segment.row - 1][column - 1] = true;
        ++column;
      }
    }
  }
  std::string differences;
  int count = 0;
  constexpr int kShownAtMost = 12;
  for (int row = 1; row <= testing_support::kPaneRows; ++row) {
    for (int column = 1; column <= testing_support::kPaneColumns; ++column) {
      if (!whole_screen && !listed[row - 1][column - 1]) continue;
      const int glyph = expected_glyph[row - 1][column - 1];
      const int attribute = expected_attribute[row - 1][column - 1];
      const auto& cell = capture.At(row, column);
      const bool blank = IsBlank(glyph);
      const int mask = blank ? 0xF0 : 0xFF;
      if ((blank ? !IsBlank(cell.glyph) : cell.glyph != glyph) || (cell.attribute & mask) != (attribute & mask)) {
        if (++count > kShownAtMost) continue;
        differences += Place(row, column) + ": want " + Hex(glyph) + "/" + Hex(attribute) + ", got " +
                       (cell.glyph < 0 ? "'" + cell.text + "'" : Hex(cell.glyph)) + "/" +
                       Hex(cell.attribute) + "\n";
      }
    }
  }
  if (count > kShownAtMost) differences += "and " + std::to_string(count - kShownAtMost) + " more cells\n";
  return differences;
}

bool TypeIntoField(TmuxSession& session, std::string_view text, int row, int first_column, int typed) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int column = first_column + typed + static_cast<int>(i);
    if (!session.SendText(text.substr(i, 1))) return false;
    if (!session.WaitFor(
            [&](const PaneCapture& capture) { return capture.At(row, column).glyph == kFullBlock; })) {
      return false;
    }
  }
  return true;
}

bool TypeEntry(TmuxSession& session, std::string_view text, int row, int first_column) {
  return TypeIntoField(session, text, row, first_column) && session.SendKey("Enter");
}

int BlocksInField(const PaneCapture& capture, int row, int first_column) {
  int blocks = 0;
  for (int column = first_column; column < first_column + 15; ++column) {
    if (capture.At(row, column).glyph == kFullBlock) ++blocks;
  }
  return blocks;
}

std::size_t Occurrences(std::string_view log, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = log.find(what); at != std::string_view::npos; at = log.find(what, at + what.size())) {
    ++count;
  }
  return count;
}

bool TerminalGivenBack(std::string_view log, std::string& why) {
  const std::size_t hidden = log.rfind("\033[?25l");
  const std::size_t shown = log.rfind("\033[?25h");
  if (shown == std::string_view::npos || (hidden != std::string_view::npos && shown < hidden)) {
    why = "the cursor is not shown again after it was hidden";
    return false;
  }
  // The last SGR: ESC [ parameters m.
  for (std::size_t at = log.rfind("\033["); at != std::string_view::npos; at = log.rfind("\033[", at - 1)) {
    std::size_t end = at + 2;
    while (end < log.size() && ((log[end] >= '0' && log[end] <= '9') || log[end] == ';')) ++end;
    if (end < log.size() && log[end] == 'm') {
      const std::string_view parameters = log.substr(at + 2, end - at - 2);
      if (parameters.empty() || parameters == "0") return true;
      why = "the last SGR sets attributes: " + std::string(parameters);
      return false;
    }
    if (at == 0) break;
  }
  why = "no SGR reset";
  return false;
}

std::string InterpreterOf(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  Elf64_Ehdr header;
  if (bytes.size() < sizeof header) return {};
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return {};
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr program_header;
    const std::size_t at = header.e_phoff + static_cast<std::size_t>(i) * header.e_phentsize;
    if (at + sizeof program_header > bytes.size()) return {};
    std::memcpy(&program_header, bytes.data() + at, sizeof program_header);
    if (program_header.p_type == PT_INTERP &&
        program_header.p_offset + program_header.p_filesz <= bytes.size()) {
      return std::string(bytes.c_str() + program_header.p_offset);  // zero-terminated in the file
    }
  }
  return {};
}

int RunWithoutTerminal(const std::vector<std::string>& command, const std::string& out_path,
                       const std::string& err_path) {
  const pid_t child = fork();
  if (child == 0) {
    setsid();  // no controlling terminal either
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (child < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

pid_t FirstChildOf(pid_t parent) {
  const std::string path =
      "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
  return static_cast<pid_t>(std::atoi(ReadWholeFile(path).c_str()));
}

char ProcessState(pid_t pid) {
  const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name_end = stat.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= stat.size() ? 0 : stat[name_end + 2];
}

}  // namespace e2e
