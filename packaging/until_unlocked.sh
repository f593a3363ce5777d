#!/bin/sh
# until-unlocked TERMINAL PROGRAM
# Runs the lock on TERMINAL again and again until it ends with status 0. systemd
# lets the logins through as soon as the start of a unit fails, even when the unit
# is started again after it, so the lock's unit must not fail before it is
# unlocked: this loop is what the unit runs. A lock that was killed, failed or lost
# its terminal (hung up) is started again on the terminal opened anew.
set -u
[ $# -eq 2 ] || { echo "usage: $0 TERMINAL PROGRAM" >&2; exit 64; }
terminal=$1
program=$2
pause=${TGW_RESTART_PAUSE:-1}

# Stopping the unit ends the loop with the lock.
trap 'exit 143' TERM
# The break keys and a hang-up reach this shell too, as its console's session
# leader; they must not end it. (A trap with a command, unlike an ignored signal,
# is not handed on to the lock, which catches these itself.)
trap ':' HUP INT QUIT TSTP

first=yes
while :; do
  if [ $first = no ]; then
    sleep "$pause"
    # A hang-up leaves the old descriptors dead; opening the terminal again also
    # makes it this session's controlling terminal again.
    exec 0<>"$terminal" 1>&0
    # A killed lock leaves its terminal as it had set it.
    stty sane 2>/dev/null || true
  fi
  first=no
  "$program" && exit 0
  echo "$0: the lock on $terminal ended with status $?; starting it again" >&2
done
