#!/bin/sh
# console-loglevel lower|restore INSTANCE
# Keeps kernel messages off the consoles while a lock is shown on any of them. The
# first lock to start saves the kernel's console log level, the last one to end puts
# it back, so that locks on several consoles at once leave it as it was.
set -eu
state=${TGW_STATE_DIR:-/run/tgwguard}
printk=${TGW_PRINTK:-/proc/sys/kernel/printk}
[ $# -eq 2 ] || { echo "usage: $0 lower|restore INSTANCE" >&2; exit 64; }
mkdir -p "$state"
exec 9>"$state/lock"
flock 9
case "$1" in
  lower)
    [ -e "$state/printk" ] || cat "$printk" >"$state/printk"
    : >"$state/shown.$2"
    # Emergency messages only.
    echo 1 >"$printk"
    ;;
  restore)
    rm -f "$state/shown.$2"
    for other in "$state"/shown.*; do
      [ -e "$other" ] && exit 0
    done
    if [ -e "$state/printk" ]; then
      cat "$state/printk" >"$printk"
      rm -f "$state/printk"
    fi
    ;;
  *)
    echo "usage: $0 lower|restore INSTANCE" >&2
    exit 64
    ;;
esac
