#!/bin/sh
# console-quiet on stand-ins for the kernel's printk and sysrq files and for
# systemd's status switch: locks on several consoles, restarts and repeated
# releases leave every setting as it was before the first lock, and they stay held
# while any lock is shown.
set -eu
helper=$1
. "$(dirname "$0")/common.sh"

original_printk=$(printf '4\t4\t1\t7')
export TGW_STATE_DIR="$scratch/state" TGW_PRINTK="$scratch/printk" TGW_SYSRQ="$scratch/sysrq"
# systemd's manager is not there to ask; the stand-in keeps its switch in a file.
export TGW_SHOW_STATUS="$scratch/show-status"
cat >"$TGW_SHOW_STATUS" <<STANDIN
#!/bin/sh
case \$1 in
  get) cat "$scratch/status" ;;
  on) echo yes >"$scratch/status" ;;
  off) echo no >"$scratch/status" ;;
esac
STANDIN
chmod +x "$TGW_SHOW_STATUS"

level() { cut -f1 "$TGW_PRINTK" | tr -d ' '; }
status_mode() { cat "$scratch/status"; }

note "held while any lock is shown, given back by the last one"
# Each row: the steps (action:instance, comma separated) | after each step the
# log level, sysrq and systemd's status mode, joined by slashes.
while IFS='|' read -r steps states; do
  printf '%s\n' "$original_printk" >"$TGW_PRINTK"
  echo 438 >"$TGW_SYSRQ"
  echo yes >"$scratch/status"
  rm -rf "$TGW_STATE_DIR"
  seen=
  for step in $(echo "$steps" | tr ',' ' '); do
    "$helper" "${step%%:*}" "${step#*:}" || fail "$steps: $step failed"
    seen="$seen${seen:+,}$(level)/$(cat "$TGW_SYSRQ")/$(status_mode)"
  done
  [ "$seen" = "$states" ] || fail "$steps: states $seen, not $states"
  [ "$(cat "$TGW_PRINTK")" = "$original_printk" ] || fail "$steps: printk left as $(cat "$TGW_PRINTK")"
  [ "$(cat "$TGW_SYSRQ")" = 438 ] || fail "$steps: sysrq left as $(cat "$TGW_SYSRQ")"
  [ "$(status_mode)" = yes ] || fail "$steps: status output left off"
done <<'TABLE'
hold:tty1,release:tty1|1/0/no,4/438/yes
hold:tty1,release:tty1,release:tty1|1/0/no,4/438/yes,4/438/yes
hold:tty1,hold:ttyS0,release:tty1,release:ttyS0|1/0/no,1/0/no,1/0/no,4/438/yes
hold:tty1,hold:ttyS0,release:ttyS0,release:ttyS0,release:tty1|1/0/no,1/0/no,1/0/no,1/0/no,4/438/yes
hold:tty1,hold:tty1,release:tty1|1/0/no,1/0/no,4/438/yes
hold:tty1,release:tty1,hold:tty1,release:tty1|1/0/no,4/438/yes,1/0/no,4/438/yes
release:tty1|4/438/yes
TABLE

note "a setting changed by hand while no lock is shown is not undone later"
printf '7\t4\t1\t7\n' >"$TGW_PRINTK"
echo 1 >"$TGW_SYSRQ"
"$helper" hold tty1 && "$helper" release tty1
[ "$(level)" = 7 ] || fail "printk restored to a stale level"
[ "$(cat "$TGW_SYSRQ")" = 1 ] || fail "sysrq restored to a stale value"
echo no >"$scratch/status"
"$helper" hold tty1 && "$helper" release tty1
[ "$(status_mode)" = no ] || fail "status output switched on though it was off before"

note "wrong use is refused"
if "$helper" sideways tty1 2>/dev/null; then fail "unknown action accepted"; fi
if "$helper" hold 2>/dev/null; then fail "missing instance accepted"; fi
echo "console quiet: all cases passed"
