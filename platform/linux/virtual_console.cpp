#include "platform/linux/virtual_console.h"

namespace platform {

bool VirtualConsole::Mend(int output, FrameWriter& writer, bool& resized) {
  resized = false;
  if (font_.Fit(output)) {
    resized = true;
    writer.Forget();
    return true;
  }
  constexpr std::size_t kCells = kScreenRows * kScreenColumns;
  std::uint16_t changed[kCells];
  const std::size_t count = watch_.Changes(kScreenRows, kScreenColumns, changed, kCells);
  for (std::size_t i = 0; i < count; ++i) {
    writer.ForgetCell(changed[i] / kScreenColumns, changed[i] % kScreenColumns);
  }
  return count > 0;
}

}  // namespace platform
