// The systemd unit a process runs in, as its control group names it. The journal
// files a note under the unit it finds for the sender when it reads the note, and a
// lock that has just ended has none left to find; a note that names its unit
// itself is filed under it whatever the timing.
#pragma once

#include <cstddef>

namespace platform {

// The unit in the text of /proc/PID/cgroup: in the path systemd tracks processes by
// (the unified hierarchy's "0::" line, else the "name=systemd" one), the first part
// that is not a slice, where it is a service or a scope
// ("0::/system.slice/system-tgwguard.slice/tgwguard@ttyS0.service" gives
// "tgwguard@ttyS0.service"). False where no path names one (a process outside
// systemd's tree) or the name does not fit in `size`.
bool UnitOfControlGroup(const char* control_groups, char* unit, std::size_t size);

// This process's own unit, from /proc/self/cgroup.
bool OwnUnit(char* unit, std::size_t size);

}  // namespace platform
