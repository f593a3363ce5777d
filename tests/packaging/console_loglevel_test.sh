#!/bin/sh
# console-loglevel on a stand-in for the kernel's printk file: locks on several
# consoles, restarts and repeated restores leave the log level as it was before the
# first lock, and it stays lowered while any lock is shown.
set -eu
helper=$1
. "$(dirname "$0")/common.sh"

original=$(printf '4\t4\t1\t7')
export TGW_STATE_DIR="$scratch/state" TGW_PRINTK="$scratch/printk"

# Each row: the steps (action:instance, comma separated) | the level after each step.
while IFS='|' read -r steps levels; do
  printf '%s\n' "$original" >"$TGW_PRINTK"
  rm -rf "$TGW_STATE_DIR"
  seen=
  for step in $(echo "$steps" | tr ',' ' '); do
    "$helper" "${step%%:*}" "${step#*:}" || fail "$steps: $step failed"
    level=$(cut -f1 "$TGW_PRINTK" | tr -d ' ')
    seen="$seen${seen:+,}$level"
  done
  [ "$seen" = "$levels" ] || fail "$steps: levels $seen, not $levels"
  [ "$(cat "$TGW_PRINTK")" = "$original" ] || fail "$steps: printk left as $(cat "$TGW_PRINTK")"
done <<'TABLE'
lower:tty1,restore:tty1|1,4
lower:tty1,restore:tty1,restore:tty1|1,4,4
lower:tty1,lower:ttyS0,restore:tty1,restore:ttyS0|1,1,1,4
lower:tty1,lower:ttyS0,restore:ttyS0,restore:ttyS0,restore:tty1|1,1,1,1,4
lower:tty1,lower:tty1,restore:tty1|1,1,4
lower:tty1,restore:tty1,lower:tty1,restore:tty1|1,4,1,4
restore:tty1|4
TABLE

note "a level changed by hand while no lock is shown is not undone later"
printf '7\t4\t1\t7\n' >"$TGW_PRINTK"
"$helper" lower tty1 && "$helper" restore tty1
[ "$(cut -f1 "$TGW_PRINTK")" = 7 ] || fail "restored to a stale level"

note "wrong use is refused"
if "$helper" sideways tty1 2>/dev/null; then fail "unknown action accepted"; fi
if "$helper" lower 2>/dev/null; then fail "missing instance accepted"; fi
echo "console log level: all cases passed"
