#!/bin/bash
# Test-only, never part of the package: runs in the boot test's guest and answers
# the test over the guest's second serial port. One command a line, its last word
# a number that the answer repeats: "begin N", the answer's lines, "end N".
#   report N        the lock units, the logins, what the locks hold back
#   kill PID N      SIGKILL to one process
#   sysrq VALUE N   writes the kernel's SysRq switch (the lock's value is 0)
#   kmsg TEXT... N  a kernel message at level 2
#   journal UNIT N  the lock's notes in the journal that it files under the unit;
#                   then each of the lock's notes with the units it names
#   restart UNIT N  a restart of the unit, not waited for (a lock's start waits
#                   for its unlock)
set -u
port=/dev/ttyS1
stty -F "$port" raw -echo
exec <"$port" >"$port" 2>&1

units="tgwguard@ttyS0.service tgwguard@tty1.service tgwguard-unlocked.target
       tgwguard-quiet@ttyS0.service tgwguard-quiet@tty1.service getty@tty1.service
       serial-getty@ttyS0.service systemd-user-sessions.service"

report() {
  for unit in $units; do
    echo "unit $unit $(systemctl show --property=ActiveState --value "$unit")"
    echo "substate $unit $(systemctl show --property=SubState --value "$unit")"
  done
  echo "jobs $(systemctl list-jobs --no-legend 2>/dev/null | tr -s ' ' | tr '\n' ';')"
  echo "lock-log $(journalctl -q -o cat -u 'tgwguard@*' | tail -n 6 | tr '\n' ';')"
  for lock in ttyS0 tty1; do
    procs=/sys/fs/cgroup/system.slice/system-tgwguard.slice/tgwguard@$lock.service/cgroup.procs
    line="procs $lock"
    states="states $lock"
    for pid in $(cat "$procs" 2>/dev/null); do
      line="$line $pid:$(cat /proc/$pid/comm 2>/dev/null)"
      states="$states $pid:$(sed -n 's/^State:[[:space:]]*//p' /proc/$pid/status 2>/dev/null | cut -c1)/$(cat /proc/$pid/wchan 2>/dev/null)"
    done
    echo "$line"
    echo "$states"
  done
  logins=0
  for comm in /proc/[0-9]*/comm; do
    case $(cat "$comm" 2>/dev/null) in agetty | login) logins=$((logins + 1)) ;; esac
  done
  echo "logins $logins"
  echo "sysrq $(cat /proc/sys/kernel/sysrq)"
  echo "printk $(cut -f1 /proc/sys/kernel/printk)"
  echo "$(systemctl show --property=ShowStatus | tr = ' ')"
  echo "quiet-log $(journalctl -q -o cat -u 'tgwguard-quiet@*' | tail -n 3 | tr '\n' ' ')"
  if tr -d '\0' </dev/vcs1 | grep -q "Enter Password:"; then echo "vcs1 lock"; else echo "vcs1 other"; fi
  for pid in $(cat /sys/fs/cgroup/system.slice/system-tgwguard.slice/tgwguard@ttyS0.service/cgroup.procs 2>/dev/null); do
    if [ "$(cat /proc/$pid/comm)" = tgwguard ]; then
      echo "lock-term $(tr '\0' '\n' </proc/$pid/environ | sed -n 's/^TERM=//p')"
      echo "lock-size $(stty -F /dev/ttyS0 size)"
    fi
  done
}

while read -r line; do
  set -- $line
  [ $# -ge 2 ] || continue
  command=$1
  id=${!#}
  echo "begin $id"
  case $command in
    report) report ;;
    kill) kill -KILL "$2" && echo "killed $2" ;;
    sysrq) echo "$2" >/proc/sys/kernel/sysrq && echo "sysrq set $2" ;;
    kmsg) shift; echo "<2>${*%" $id"}" >/dev/kmsg && echo "kmsg sent" ;;
    restart) systemctl restart --no-block "$2" && echo "restarting $2" ;;
    journal)
      journalctl -q -o cat -t tgwguard -u "$2" | sed 's/^/note /'
      journalctl -q -o json --output-fields=MESSAGE,_SYSTEMD_UNIT,OBJECT_SYSTEMD_UNIT -t tgwguard | sed 's/^/entry /'
      ;;
    *) echo "unknown $command" ;;
  esac
  echo "end $id"
done
