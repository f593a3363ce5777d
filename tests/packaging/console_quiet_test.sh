#!/bin/sh
# console-quiet on stand-ins for the kernel's printk and sysrq files and for
# systemd's status switch: locks on several consoles, restarts and repeated
# releases leave every setting as it was before the first lock, and they stay held
# while any lock is shown. systemd's status mode comes back exactly, a setting the
# system lacks is skipped, and no saved state outlives the last release.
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
  get) [ -e "$scratch/status" ] && cat "$scratch/status" ;;
  set) echo "\$2" >"$scratch/status" ;;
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

# What the last release leaves in the state folder: its lock, nothing saved.
expect_no_state() {
  left=$(ls -A "$TGW_STATE_DIR/console-quiet" | grep -v -x lock || true)
  [ -z "$left" ] || fail "$1: state left behind: $left"
}

note "systemd's status mode comes back exactly, whatever it was"
printf '%s\n' "$original_printk" >"$TGW_PRINTK"
for mode in auto error no yes; do
  echo "$mode" >"$scratch/status"
  "$helper" hold tty1 || fail "hold with status mode $mode"
  [ "$(status_mode)" = no ] || fail "status mode $mode not held off"
  "$helper" release tty1 || fail "release with status mode $mode"
  [ "$(status_mode)" = "$mode" ] || fail "status mode $mode given back as $(status_mode)"
  expect_no_state "status mode $mode"
done

note "a kernel without SysRq: what exists is held, the rest skipped, nothing left"
echo yes >"$scratch/status"
TGW_SYSRQ="$scratch/no-sysrq" "$helper" hold tty1 || fail "hold without SysRq failed"
[ "$(level)" = 1 ] || fail "kernel messages not held without SysRq"
[ "$(status_mode)" = no ] || fail "status output not held without SysRq"
[ ! -e "$scratch/no-sysrq" ] || fail "a SysRq setting was made up"
TGW_SYSRQ="$scratch/no-sysrq" "$helper" release tty1 || fail "release without SysRq failed"
[ "$(cat "$TGW_PRINTK")" = "$original_printk" ] || fail "printk not given back without SysRq"
[ "$(status_mode)" = yes ] || fail "status output not given back without SysRq"
expect_no_state "without SysRq"

note "no systemd: the kernel's settings are held and given back alone"
rm -f "$scratch/status"
"$helper" hold tty1 || fail "hold without systemd failed"
[ "$(level)" = 1 ] && [ "$(cat "$TGW_SYSRQ")" = 0 ] || fail "kernel settings not held without systemd"
[ ! -e "$scratch/status" ] || fail "a status mode was set without systemd"
"$helper" release tty1 || fail "release without systemd failed"
[ "$(cat "$TGW_PRINTK")" = "$original_printk" ] || fail "printk not given back without systemd"
expect_no_state "without systemd"

note "the manager's mode is read from its property and its start, and set over its bus"
# systemctl and busctl stand in for a manager started with the given command line:
# the property says only on or off, SetShowStatus takes the mode.
fakes="$scratch/fakes"
mkdir -p "$fakes"
cat >"$fakes/systemctl" <<FAKE
#!/bin/sh
case "\$*" in
  "show --property=ShowStatus --value") cat "$scratch/property" ;;
  "is-active --quiet dbus.service dbus-broker.service") exit 0 ;;
  *) exit 1 ;;
esac
FAKE
cat >"$fakes/busctl" <<FAKE
#!/bin/sh
[ "\$*" = "--timeout=5 call org.freedesktop.systemd1 /org/freedesktop/systemd1 org.freedesktop.systemd1.Manager SetShowStatus s \$8" ] || exit 1
echo "\$8" >>"$scratch/set-modes"
case \$8 in yes) echo yes ;; *) echo no ;; esac >"$scratch/property"
FAKE
chmod +x "$fakes/systemctl" "$fakes/busctl"
# Each row: the kernel's command line | ShowStatus= of the configuration | the
# property before the lock | the modes set, in order.
while IFS='|' read -r words configured property modes; do
  echo "$words" >"$scratch/cmdline"
  if [ -n "$configured" ]; then printf '[Manager]\nShowStatus=%s\n' "$configured" >"$scratch/system.conf"; fi
  echo "$property" >"$scratch/property"
  rm -f "$scratch/set-modes"
  PATH="$fakes:$PATH" TGW_SHOW_STATUS= TGW_CMDLINE="$scratch/cmdline" TGW_SYSTEM_CONF="$scratch/system.conf" \
    "$helper" hold tty1 || fail "$words: hold failed"
  PATH="$fakes:$PATH" TGW_SHOW_STATUS= TGW_CMDLINE="$scratch/cmdline" TGW_SYSTEM_CONF="$scratch/system.conf" \
    "$helper" release tty1 || fail "$words: release failed"
  set_modes=$(tr '\n' ',' <"$scratch/set-modes")
  [ "$set_modes" = "$modes" ] || fail "$words ($configured, $property): modes set $set_modes, not $modes"
  [ "$(cat "$scratch/property")" = "$property" ] || fail "$words: property left $(cat "$scratch/property")"
  rm -f "$scratch/system.conf"
  expect_no_state "$words"
done <<'TABLE'
ro quiet||no|no,error,
ro systemd.show_status=auto quiet||no|no,auto,
ro||yes|no,yes,
ro quiet|auto|no|no,auto,
ro quiet systemd.show_status|auto|yes|no,yes,
ro quiet|yes|yes|no,yes,
ro systemd.show_status=auto||yes|no,yes,
TABLE

note "wrong use is refused"
if "$helper" sideways tty1 2>/dev/null; then fail "unknown action accepted"; fi
if "$helper" hold 2>/dev/null; then fail "missing instance accepted"; fi
echo "console quiet: all cases passed"
