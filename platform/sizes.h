// Room for the core's fixed buffers, by platform. The DOS program's stack shares
// one 64 KiB segment with its code and data, so its buffers are cut to what DOS
// itself allows; on Linux they are generous.
#pragma once

#include <cstddef>

namespace platform {

#if defined(TGW_DOS)
// A DOS path: drive, a directory of at most 64 bytes, a name of 8.3.
inline constexpr std::size_t kPathBytes = 80;
inline constexpr std::size_t kFileWindowBytes = 2048;
#else
inline constexpr std::size_t kPathBytes = 4096;
inline constexpr std::size_t kFileWindowBytes = 16000;
#endif

}  // namespace platform
