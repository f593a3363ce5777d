#!/bin/sh
# The helpers until-unlocked runs the lock with on a virtual console, on a real
# terminal (tmux): what they promise that a pseudo-terminal can show. (That the
# console keeps its modes from one run to the next is seen in the QEMU console
# test's restarts boot.)
#   tgwguard-console-session: the program runs in a session the helper leads, with
#     the terminal as its controlling terminal; the helper ends with the program's
#     status, 128 + the signal's number after a signal, and lives until then, a
#     termination sent to all of them (a stop of the service) too
#   tgwguard-hold-terminal: the terminal held with echo off, no descriptor of it in
#     the helper's table, and let go when the helper ends
#   console_helpers_test.sh CONSOLE_SESSION HOLD_TERMINAL
set -eu
. "$(dirname "$0")/common.sh"
session=$1
holder=$2

# What | the helper's arguments | status
while IFS='|' read -r what arguments status; do
  start_in_terminal "'$session' $arguments"
  [ "$(wait_for_status)" = "$status" ] || fail "$what: status $(cat "$scratch/status"), not $status"
done <<'TABLE'
an exit status is passed on|sh -c 'exit 3'|3
a signal ending the program is told as 128 + its number|sh -c 'kill -TERM $$'|143
a program that cannot be started|/nonexistent/program|126
a termination sent to the whole session leaves the leader to end with the program|sh -c 'trap "exit 7" TERM; kill -TERM 0; sleep 5'|7
TABLE

# The session: led by the helper, the program's parent, with the pane's terminal.
# Its parent, session and controlling terminal (fields 4, 6 and 7 of its stat).
cat >"$scratch/show" <<'SHOW'
#!/bin/sh
read -r _ _ _ parent _ session terminal _ </proc/$$/stat
echo "$parent $session $terminal" >"$1"
SHOW
chmod +x "$scratch/show"
start_in_terminal "'$session' '$scratch/show' '$scratch/seen'"
[ "$(wait_for_status)" = 0 ] || fail "the session's program did not end with 0"
read -r parent sid terminal <"$scratch/seen"
[ "$sid" = "$parent" ] || fail "the session ($sid) is not led by the helper ($parent)"
[ "$terminal" != 0 ] || fail "the program has no controlling terminal"

# The hold: echo goes off and stays off while it runs, from no descriptor of its own.
start_in_terminal "sleep 600"
pane=$(tmux -L "$tmux_socket" display -p -t lock '#{pane_tty}')
stty echo <"$pane"
"$holder" "$pane" &
held=$!
i=0
until stty -a <"$pane" | grep -q -- ' -echo '; do
  i=$((i + 1)); [ $i -lt 600 ] || fail "the holder did not turn echo off"
  sleep 0.1
done
kill -0 "$held" || fail "the holder ended"
! ls -l "/proc/$held/fd" | grep -qF -- "$pane" || fail "the holder has the terminal in its table"
kill "$held"
wait "$held" 2>/dev/null || true
echo "console helpers: statuses passed on, the session led by its helper, the terminal held without echo"
