#!/bin/sh
# Test-only, never part of the package: runs in the agent test's guest once both
# volumes' units have ended, and tells the test over the second serial port what
# became of them: their units, their mappings, the marks of volumes the lock
# opened, whether systemd's console agent was kept off, whether the logins' lock
# on tty1 let the logins in without asking, what the initramfs's agent held back,
# and the agent's log; then
# it powers the guest off.
port=/dev/ttyS1
stty -F "$port" raw -echo 2>/dev/null
{
  for volume in secret other; do
    echo "unit $volume $(systemctl show --property=ActiveState --value "systemd-cryptsetup@$volume.service")"
    if [ -b "/dev/mapper/$volume" ]; then echo "mapped $volume yes"; else echo "mapped $volume no"; fi
  done
  echo "console-agent $(systemctl show --property=ConditionResult --value systemd-ask-password-console.path)"
  echo "marks $(cd /run/tgwguard 2>/dev/null && echo disk-passed.*)"
  # What the initramfs's agent held back while it ran (kept under /run), and now,
  # once the logins' lock's quiet unit has given back what it held (within a minute).
  i=0
  until [ "$(systemctl show --property=ActiveState --value tgwguard-quiet@tty1.service)" = inactive ] || [ $i -ge 60 ]; do
    i=$((i + 1))
    sleep 1
  done
  echo "held printk $(cat /run/tgwguard/agent-printk 2>/dev/null) sysrq $(cat /run/tgwguard/agent-sysrq 2>/dev/null)"
  echo "now printk $(cut -f1 /proc/sys/kernel/printk) sysrq $(cat /proc/sys/kernel/sysrq)"
  # The logins' lock on tty1 has ended its start (within a minute), or asks there.
  i=0
  until [ "$(systemctl show --property=ActiveState --value tgwguard@tty1.service)" = active ] || [ $i -ge 60 ]; do
    i=$((i + 1))
    sleep 1
  done
  let_in=no
  journalctl -q -b -o cat -u tgwguard@tty1.service | grep -q "the logins are let in" && let_in=let-in
  echo "logins-lock $(systemctl show --property=ActiveState --value tgwguard@tty1.service) $let_in"
  journalctl -q -b -o cat -u tgwguard-ask-agent.service | sed 's/^/log /'
  echo "probe done"
} >"$port" 2>&1
# The boot ends here: qemu ends with it.
systemctl --no-block poweroff
