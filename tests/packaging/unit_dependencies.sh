#!/bin/sh
# How systemd itself (systemd --test, which loads the units and dumps the boot's
# first transaction without running it) sees the installed units, for both
# prefixes the unit is installed under, with locks enabled on tty1 and ttyS0:
# every login requires the target that every enabled lock is required by, through
# drop-ins that reach aliases too (display-manager.service); the boot starts the
# locks; the lock stays passed once passed and runs beside its quiet unit, and
# beside the unit bound to it that gives its console back.
set -eu
build=$1
. "$(dirname "$0")/common.sh"

systemd=/lib/systemd/systemd
[ -x "$systemd" ] || fail "$systemd is missing (Debian package systemd)"
for prefix in /usr /usr/local; do
  note "prefix $prefix"
  root="$scratch/root$(echo "$prefix" | tr / _)"
  mkdir -p "$root/etc/systemd/system"
  DESTDIR="$root" cmake --install "$build" --prefix "$prefix" >/dev/null
  # A display manager is installed under its own name with the common alias.
  cat >"$root/etc/systemd/system/test-dm.service" <<'UNIT'
[Service]
ExecStart=/bin/true
UNIT
  ln -s test-dm.service "$root/etc/systemd/system/display-manager.service"
  # The unit files of this machine for the rest (getty@, systemd-user-sessions...).
  units="$root/etc/systemd/system:$root$prefix/lib/systemd/system:/usr/lib/systemd/system"
  # Debian enables the getty on tty1 itself.
  mkdir -p "$root/etc/systemd/system/getty.target.wants"
  ln -s /usr/lib/systemd/system/getty@.service "$root/etc/systemd/system/getty.target.wants/getty@tty1.service"
  systemctl --root="$root" --quiet enable tgwguard@tty1.service tgwguard@ttyS0.service
  chmod -R a+rX "$scratch"
  # systemd refuses its test mode as root.
  if ! SYSTEMD_UNIT_PATH=$units setpriv --reuid=65534 --regid=65534 --clear-groups \
      "$systemd" --test --system --no-pager --unit=graphical.target >"$scratch/dump" 2>"$scratch/errors"; then
    cat "$scratch/errors" >&2
    fail "systemd --test under $prefix"
  fi

  # The drop-ins are under the scratch root; systemd names them by their full path.
  sed -i "s|DropIn Path: $root|DropIn Path: |" "$scratch/dump"

  # The properties of one unit as systemd dumps them: "Name: value" lines.
  unit_lines() {
    awk -v unit="	-> Unit $1:" '$0 == unit {on = 1; next} /^	-> / {on = 0} on' "$scratch/dump" |
      sed 's/^[[:space:]]*//; s/ ([a-z -]*)$//'
  }
  while IFS='|' read -r unit line; do
    unit_lines "$unit" | grep -qxF -- "$line" || {
      unit_lines "$unit" >&2
      fail "under $prefix, $unit has no line \"$line\""
    }
  done <<TABLE
getty@tty1.service|Requires: tgwguard-unlocked.target
getty@tty1.service|After: tgwguard-unlocked.target
getty@tty1.service|DropIn Path: $prefix/lib/systemd/system/getty@.service.d/tgwguard.conf
serial-getty@ttyS0.service|Requires: tgwguard-unlocked.target
serial-getty@ttyS0.service|After: tgwguard-unlocked.target
systemd-user-sessions.service|Requires: tgwguard-unlocked.target
systemd-user-sessions.service|After: tgwguard-unlocked.target
test-dm.service|Requires: tgwguard-unlocked.target
test-dm.service|After: tgwguard-unlocked.target
tgwguard-unlocked.target|Requires: tgwguard@tty1.service
tgwguard-unlocked.target|Requires: tgwguard@ttyS0.service
tgwguard-unlocked.target|After: tgwguard@tty1.service
tgwguard-unlocked.target|After: tgwguard@ttyS0.service
tgwguard@tty1.service|Wants: tgwguard-quiet@tty1.service
tgwguard@tty1.service|After: tgwguard-quiet@tty1.service
tgwguard@tty1.service|After: plymouth-start.service
tgwguard@tty1.service|RemainAfterExit: yes
tgwguard@tty1.service|Restart: on-failure
tgwguard@ttyS0.service|TTYRows: 25
tgwguard@tty1.service|StandardInput: null
tgwguard-quiet@tty1.service|After: systemd-sysctl.service
tgwguard@tty1.service|Wants: tgwguard-console@tty1.service
tgwguard-console@tty1.service|BindsTo: tgwguard@tty1.service
tgwguard-console@tty1.service|Before: tgwguard@tty1.service
TABLE

  note "the boot starts both locks, their quiet units and the logins waiting for them"
  for unit in tgwguard@tty1.service tgwguard@ttyS0.service tgwguard-quiet@tty1.service \
      tgwguard-console@tty1.service tgwguard-unlocked.target getty@tty1.service systemd-user-sessions.service test-dm.service; do
    grep -qxF "			Action: $unit -> start" "$scratch/dump" || fail "under $prefix, the boot does not start $unit"
  done
done
echo "unit dependencies: passed"
