#include "platform/linux/virtual_console.h"

namespace platform {

namespace {

int CentredStart(int cells, int screen_cells) { return cells > screen_cells ? (cells - screen_cells + 1) / 2 : 0; }

}  // namespace

void CentredScreen(int rows, int columns, int& top, int& left) {
  top = CentredStart(rows, kScreenRows);
  left = CentredStart(columns, kScreenColumns);
}

bool VirtualConsole::Mend(int output, FrameWriter& writer, bool& resized) {
  resized = false;
  if (font_.Fit(output)) {
    resized = true;
    writer.Forget();
    return true;
  }
  constexpr std::size_t kCells = kScreenRows * kScreenColumns;
  std::uint16_t changed[kCells];
  bool beside = false;
  const std::size_t count =
      watch_.Changes(writer.Top(), writer.Left(), kScreenRows, kScreenColumns, changed, kCells, beside);
  // What was written beside the screen goes only with an erase of the whole display.
  if (beside) {
    writer.Forget();
    return true;
  }
  for (std::size_t i = 0; i < count; ++i) {
    writer.ForgetCell(changed[i] / kScreenColumns, changed[i] % kScreenColumns);
  }
  return count > 0;
}

}  // namespace platform
