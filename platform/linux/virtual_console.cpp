#include "platform/linux/virtual_console.h"

namespace platform {

namespace {

int CentredStart(int cells, int screen_cells) { return cells > screen_cells ? (cells - screen_cells + 1) / 2 : 0; }

}  // namespace

void CentredScreen(int rows, int columns, int& top, int& left) {
  top = CentredStart(rows, kScreenRows);
  left = CentredStart(columns, kScreenColumns);
}

bool VirtualConsole::Mend(int output, int top, int left, FrameWriter& writer, bool& resized) {
  resized = false;
  if (font_.Fit(output)) {
    resized = true;
    writer.Forget();
    return true;
  }
  constexpr std::size_t kCells = kScreenRows * kScreenColumns;
  std::uint16_t changed[kCells];
  const std::size_t count = watch_.Changes(top, left, kScreenRows, kScreenColumns, changed, kCells);
  for (std::size_t i = 0; i < count; ++i) {
    writer.ForgetCell(changed[i] / kScreenColumns, changed[i] % kScreenColumns);
  }
  return count > 0;
}

}  // namespace platform
