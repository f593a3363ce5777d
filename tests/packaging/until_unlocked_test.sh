#!/bin/sh
# until-unlocked with a stand-in lock that ends as a table says, run after run: every
# ending but status 0 (an error, a lost terminal, a kill) starts it again, status 0
# ends the loop with 0, stopping the loop ends it, and break-key signals do not.
set -eu
loop=$1
. "$(dirname "$0")/common.sh"
export TGW_RESTART_PAUSE=0

# The stand-in: run n takes line n of $scratch/endings: a status, "kill" (ends by
# SIGKILL) or "wait" (waits to be stopped).
cat >"$scratch/lock" <<'LOCK'
#!/bin/sh
runs="$(dirname "$0")/runs"
echo x >>"$runs"
ending=$(sed -n "$(wc -l <"$runs")p" "$(dirname "$0")/endings")
case $ending in
  kill) kill -KILL $$ ;;
  wait) echo $$ >"$(dirname "$0")/waiting"; while :; do sleep 1; done ;;
  *) exit "$ending" ;;
esac
LOCK
chmod +x "$scratch/lock"

run_loop() {
  printf '%s\n' "$@" >"$scratch/endings"
  rm -f "$scratch/runs" "$scratch/waiting"
  set +e
  "$loop" /dev/null "$scratch/lock" 2>"$scratch/errors"
  status=$?
  set -e
}

note "it starts the lock until it ends with 0"
while IFS='|' read -r endings runs why; do
  # shellcheck disable=SC2086
  run_loop $endings
  [ "$status" = 0 ] || fail "$why: the loop ended with $status"
  [ "$(wc -l <"$scratch/runs")" = "$runs" ] || fail "$why: $(wc -l <"$scratch/runs") runs, not $runs"
done <<'TABLE'
0|1|unlocked at once
3 4 2 1 0|5|file error, lost terminal, no record, refused change, then unlocked
kill kill 0|3|killed twice
143 0|2|ended by SIGTERM from outside the unit
TABLE

note "stopping the unit ends the loop and the lock, and break signals do not"
printf '%s\n' wait >"$scratch/endings"
rm -f "$scratch/runs" "$scratch/waiting"
"$loop" /dev/null "$scratch/lock" 2>"$scratch/errors" &
loop_pid=$!
i=0
until [ -s "$scratch/waiting" ]; do
  i=$((i + 1)); [ $i -lt 600 ] || fail "the lock never started"; sleep 0.1
done
for signal in INT QUIT TSTP HUP; do kill -s "$signal" "$loop_pid"; done
sleep 0.5
kill -0 "$loop_pid" 2>/dev/null || fail "a break signal ended the loop"
lock_pid=$(cat "$scratch/waiting")
# As systemd stops a unit: every process of it gets SIGTERM.
kill -TERM "$loop_pid" "$lock_pid"
set +e
wait "$loop_pid"
status=$?
set -e
[ "$status" = 143 ] || fail "the stopped loop ended with $status, not 143"
[ "$(wc -l <"$scratch/runs")" = 1 ] || fail "the stopped lock was started again"
echo "until unlocked: all cases passed"
