// The unit a process runs in, as /proc/PID/cgroup names it, for the journal's
// notes: the first part of the tracked path that is not a slice.
#include "platform/linux/control_group_unit.h"

#include <gtest/gtest.h>

namespace {

TEST(ControlGroupUnit, IsTheFirstPartThatIsNotASlice) {
  struct Case {
    const char* control_groups;
    const char* unit;  // nullptr: none
  };
  const Case cases[] = {
      {"0::/system.slice/system-tgwguard.slice/tgwguard@ttyS0.service\n", "tgwguard@ttyS0.service"},
      {"0::/system.slice/system-tgwguard.slice/tgwguard@tty1.service", "tgwguard@tty1.service"},
      {"0::/user.slice/user-0.slice/session-3.scope\n", "session-3.scope"},
      // A user's own service runs inside the system's unit of that user's manager.
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/lock.service\n", "user@1000.service"},
      {"0::/init.scope\n", "init.scope"},
      {"0::/system.slice/_cgroup.service\n", "cgroup.service"},
      // Every controller in a hierarchy of its own, systemd's named one among them.
      {"2:cpu:/\n1:name=systemd:/system.slice/tgwguard@tty2.service\n0::/\n", "tgwguard@tty2.service"},
      {"1:name=systemd:/system.slice/a.service\n0::/system.slice/b.service\n", "b.service"},
      {"0::/\n", nullptr},
      {"4:memory:/system.slice/tgwguard@tty1.service\n0::/\n", nullptr},
      {"0::/process_api/e180ec533c11223002451bdfc32777fc\n", nullptr},
      {"0::/system.slice\n", nullptr},
      {"0::/system.slice/bad name.service\n", nullptr},
      {"", nullptr},
      {"garbage", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control_groups);
    char unit[64] = "unchanged";
    const bool found = platform::UnitOfControlGroup(c.control_groups, unit, sizeof unit);
    EXPECT_EQ(found, c.unit != nullptr);
    if (c.unit != nullptr) {
      EXPECT_STREQ(unit, c.unit);
    }
  }
}

TEST(ControlGroupUnit, ANameTooLongIsNone) {
  char unit[sizeof "tgwguard@tty1.service"];
  EXPECT_TRUE(platform::UnitOfControlGroup("0::/tgwguard@tty1.service", unit, sizeof unit));
  EXPECT_FALSE(platform::UnitOfControlGroup("0::/tgwguard@tty10.service", unit, sizeof unit));
}

}  // namespace
