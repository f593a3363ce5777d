#!/bin/sh
# console-quiet hold|release INSTANCE
# Keeps the consoles quiet and the lock unbreakable while a lock is shown on any of
# them: kernel messages down to emergencies only, systemd's status lines off, and
# the kernel's SysRq keys off (the secure attention key SysRq+K among them, which
# kills every process with the console open; even a SysRq key that is not allowed
# prints a line on every console). The first lock to start saves the
# settings it changes, the last one to end puts them back, so that locks on several
# consoles at once leave them as they were.
set -eu
# The run directory and what is saved in it are root's alone from the start.
umask 077
state=${TGW_STATE_DIR:-/run/tgwguard}/console-quiet
printk=${TGW_PRINTK:-/proc/sys/kernel/printk}
sysrq=${TGW_SYSRQ:-/proc/sys/kernel/sysrq}
usage() { echo "usage: $0 hold|release INSTANCE" >&2; exit 64; }
[ $# -eq 2 ] || usage

# systemd's status output: "get" prints yes or no, "on" and "off" switch it, as
# systemd's manager takes it at any time of the boot: SIGRTMIN+20 and SIGRTMIN+21
# (54 and 55 with the C library's SIGRTMIN of 34; the shell's kill knows them only
# by number), as the system bus may not run yet, or at all.
show_status() {
  if [ -n "${TGW_SHOW_STATUS:-}" ]; then
    "$TGW_SHOW_STATUS" "$1"
    return
  fi
  case $1 in
    get) systemctl show --property=ShowStatus --value ;;
    on) kill -54 1 ;;
    off) kill -55 1 ;;
  esac
}

mkdir -p "$state"
exec 9>"$state/lock"
flock 9
case "$1" in
  hold)
    if ! ls "$state"/shown.* >/dev/null 2>&1; then
      cat "$printk" >"$state/printk"
      cat "$sysrq" >"$state/sysrq"
      show_status get >"$state/show-status"
    fi
    : >"$state/shown.$2"
    echo 1 >"$printk"
    echo 0 >"$sysrq"
    show_status off
    ;;
  release)
    rm -f "$state/shown.$2"
    for other in "$state"/shown.*; do
      [ -e "$other" ] && exit 0
    done
    if [ -e "$state/show-status" ]; then
      [ "$(cat "$state/show-status")" != yes ] || show_status on
      rm -f "$state/show-status"
    fi
    if [ -e "$state/sysrq" ]; then
      cat "$state/sysrq" >"$sysrq"
      rm -f "$state/sysrq"
    fi
    if [ -e "$state/printk" ]; then
      cat "$state/printk" >"$printk"
      rm -f "$state/printk"
    fi
    ;;
  *) usage ;;
esac
