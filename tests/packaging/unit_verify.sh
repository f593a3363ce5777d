#!/bin/sh
# systemd-analyze verify on the installed unit, among this machine's own units, for
# a virtual and a serial console and for both prefixes the unit is installed under:
# no error and no warning at all.
set -eu
build=$1
. "$(dirname "$0")/common.sh"

command -v systemd-analyze >/dev/null || fail "systemd-analyze is missing (Debian package systemd)"
for prefix in /usr /usr/local; do
  root="$scratch/root$(echo "$prefix" | tr / _)"
  mkdir -p "$root/usr/lib/systemd"
  # The units the lock is ordered against (getty, local-fs.target, ...).
  cp -a /usr/lib/systemd/system "$root/usr/lib/systemd/"
  DESTDIR="$root" cmake --install "$build" --prefix "$prefix" >/dev/null
  for instance in tgwguard@tty1.service tgwguard@ttyS0.service tgwguard-quiet@tty1.service \
      tgwguard-console@tty1.service tgwguard-ask-agent.path tgwguard-ask-agent.service \
      tgwguard-unlocked.target; do
    note "$instance under $prefix"
    # The manual page the unit names is looked for in the scratch root too.
    if ! MANPATH="$root$prefix/share/man" \
        systemd-analyze verify --root="$root" "$instance" >"$scratch/out" 2>&1 ||
        [ -s "$scratch/out" ]; then
      cat "$scratch/out" >&2
      fail "verify of $instance under $prefix"
    fi
  done
  # systemd's console agent with the drop-in that keeps it from asking beside the
  # lock's agent (its manual page is not in the scratch root).
  note "systemd-ask-password-console.path with the lock agent's drop-in under $prefix"
  if ! systemd-analyze verify --man=no --root="$root" systemd-ask-password-console.path >"$scratch/out" 2>&1 ||
      [ -s "$scratch/out" ]; then
    cat "$scratch/out" >&2
    fail "verify of systemd-ask-password-console.path under $prefix"
  fi
done
echo "unit verify: passed"
