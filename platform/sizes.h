// Room for the core's fixed buffers, and what the core need not carry, by platform. The DOS program's stack shares
// one 64 KiB segment with its code and data, so its buffers are cut to what DOS
// itself allows; on Linux they are generous.
#pragma once

#include <cstddef>

namespace platform {

#if defined(TGW_DOS)
// A DOS path: drive, a directory of at most 64 bytes, a name of 8.3.
inline constexpr std::size_t kPathBytes = 80;
inline constexpr std::size_t kFileWindowBytes = 2048;
// Keys come from the BIOS one at a time, two bytes each: the BIOS's own buffer holds
// what waits, so a held key cannot queue more than it does.
inline constexpr std::size_t kInputBytes = 8;
// The BIOS gives every key as a pair: no terminal's sequences to decode, and no
// room in the segment for a decoder of them.
inline constexpr bool kTerminalSequences = false;
// No disk of a PC is opened by the lock: no room is spent on changing its key slot.
inline constexpr bool kGuardedDisks = false;
#else
inline constexpr std::size_t kPathBytes = 4096;
inline constexpr std::size_t kFileWindowBytes = 16000;
// Room for the longest escape sequences a terminal sends, and keys typed ahead.
inline constexpr std::size_t kInputBytes = 256;
inline constexpr bool kTerminalSequences = true;
// The encrypted root that the lock may open at boot (platform/disk_key.h).
inline constexpr bool kGuardedDisks = true;
#endif

}  // namespace platform
