#!/bin/sh
# let-logins-in INSTANCE
# Runs once the lock on INSTANCE has ended with status 0. It gives back what was
# held for the lock (its quiet unit) and starts the logins again whose start failed
# because an earlier start of this lock failed (a killed supervisor): nothing else
# would start them, as their targets were reached without them.
set -u
# The run directory is root's alone from the start.
umask 077
instance=$1
# Marked passed first: starting the logins again pulls in the lock's quiet unit,
# which must then stay down, until the next boot.
mkdir -p /run/tgwguard/console-quiet
: >"/run/tgwguard/console-quiet/passed.$instance"
systemctl --no-block stop "tgwguard-quiet@$instance.service"

# Only a start that failed before this one has failed logins.
restarts=$(systemctl show --property=NRestarts --value "tgwguard@$instance.service")
[ "${restarts:-0}" -gt 0 ] || exit 0
for unit in $(systemctl show --property=RequiredBy --value tgwguard-unlocked.target); do
  case $(systemctl show --property=ActiveState --value "$unit") in
    inactive | failed) ;;
    *) continue ;;
  esac
  # Started again only where a unit the boot has reached, or is still starting,
  # wants it, as at boot (getty.target itself waits for the lock).
  for wanted_by in $(systemctl show --property=WantedBy --value "$unit"); do
    if [ "$(systemctl is-active "$wanted_by")" = active ] ||
        [ -n "$(systemctl list-jobs --no-legend "$wanted_by" 2>/dev/null)" ]; then
      echo "$0: starting $unit again"
      systemctl --no-block start "$unit"
      break
    fi
  done
done
exit 0
