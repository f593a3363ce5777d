#!/bin/sh
# console-quiet hold|release INSTANCE
# Keeps the consoles quiet and the lock unbreakable while a lock is shown on any of
# them: kernel messages down to emergencies only, systemd's status lines off, and
# the kernel's keys that end processes or raise the log level (the secure
# attention key, SysRq+E/I/F, SysRq+0..9) off. The first lock to start saves the
# settings it changes, the last one to end puts them back, so that locks on several
# consoles at once leave them as they were.
set -eu
state=${TGW_STATE_DIR:-/run/tgwguard}/console-quiet
printk=${TGW_PRINTK:-/proc/sys/kernel/printk}
sysrq=${TGW_SYSRQ:-/proc/sys/kernel/sysrq}
usage() { echo "usage: $0 hold|release INSTANCE" >&2; exit 64; }
[ $# -eq 2 ] || usage

# SysRq functions: 2 console log level, 4 keyboard control (the secure attention
# key among it), 64 signalling of processes. 1 enables every function, 0 none.
sysrq_held() {
  value=$1
  [ "$value" = 1 ] && value=510
  echo $((value & ~(2 | 4 | 64)))
}

# systemd's status output, switched through the manager itself; an override set
# this way is taken back by the empty mode, which leaves the configured one.
show_status() {
  if [ -n "${TGW_SHOW_STATUS:-}" ]; then
    "$TGW_SHOW_STATUS" "$1"
  else
    busctl call org.freedesktop.systemd1 /org/freedesktop/systemd1 \
      org.freedesktop.systemd1.Manager SetShowStatus s "$1" 2>/dev/null || true
  fi
}

mkdir -p "$state"
exec 9>"$state/lock"
flock 9
case "$1" in
  hold)
    if ! ls "$state"/shown.* >/dev/null 2>&1; then
      cat "$printk" >"$state/printk"
      cat "$sysrq" >"$state/sysrq"
    fi
    : >"$state/shown.$2"
    echo 1 >"$printk"
    sysrq_held "$(cat "$state/sysrq")" >"$sysrq"
    show_status no
    ;;
  release)
    rm -f "$state/shown.$2"
    for other in "$state"/shown.*; do
      [ -e "$other" ] && exit 0
    done
    show_status ""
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
