#!/bin/sh
# until-unlocked with a stand-in lock on a real terminal (a tmux pane's), run
# after run: every ending but status 0 (an error, a lost terminal, a kill) starts
# it again, status 0 ends the loop with 0, and stopping the loop ends it. The loop
# keeps no descriptor of the terminal and gives each run a session of its own with
# the terminal as its controlling terminal, so that killing every process with the
# terminal open (the secure attention key) leaves the loop to start the lock
# again. A missing terminal is waited for, never created.
set -eu
loop=$1
. "$(dirname "$0")/common.sh"
export TGW_RESTART_PAUSE=0

# The terminal: the pane's, held open by a process that only waits.
start_in_terminal "tty >'$scratch/tty'; exec sleep 600"
i=0
until [ -s "$scratch/tty" ]; do
  i=$((i + 1)); [ $i -lt 600 ] || fail "the terminal never came"; sleep 0.1
done
terminal=$(cat "$scratch/tty")
pane_pid=$(tmux -L "$tmux_socket" display -p -t lock '#{pane_pid}')

# The stand-in: run n takes line n of $scratch/endings: a status, "kill" (ends by
# SIGKILL) or "wait" (waits to be stopped). Each run records its pid, session,
# controlling terminal (device number) and what its standard input is.
cat >"$scratch/lock" <<'LOCK'
#!/bin/sh
here=$(dirname "$0")
echo x >>"$here/runs"
set -- $(sed 's/^.*) //' /proc/$$/stat)
echo "$$ $4 $5 $(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $(stty size)" >>"$here/seen"
ending=$(sed -n "$(wc -l <"$here/runs")p" "$here/endings")
case $ending in
  kill) kill -KILL $$ ;;
  wait) echo $$ >"$here/waiting"; while :; do sleep 1; done ;;
  *) exit "$ending" ;;
esac
LOCK
chmod +x "$scratch/lock"

# The loop is started as systemd starts the unit's command: in a session of its
# own, without a controlling terminal, whether the tests run at a terminal or not.
# setsid is no process group leader here, so it becomes the loop itself: $! is the
# loop's pid.
run_loop() {
  printf '%s\n' "$@" >"$scratch/endings"
  rm -f "$scratch/runs" "$scratch/waiting" "$scratch/seen"
  set +e
  setsid "$loop" "$terminal" "$scratch/lock" </dev/null >"$scratch/out" 2>"$scratch/errors"
  status=$?
  set -e
}

wait_for_file() {
  i=0
  until [ -s "$1" ]; do
    i=$((i + 1)); [ $i -lt 600 ] || fail "$2"; sleep 0.1
  done
}

note "it starts the lock until it ends with 0"
while IFS='|' read -r endings runs why; do
  # shellcheck disable=SC2086
  run_loop $endings
  [ "$status" = 0 ] || fail "$why: the loop ended with $status ($(cat "$scratch/errors"))"
  [ "$(wc -l <"$scratch/runs")" = "$runs" ] || fail "$why: $(wc -l <"$scratch/runs") runs, not $runs"
done <<'TABLE'
0|1|unlocked at once
3 4 2 1 0|5|file error, lost terminal, no record, refused change, then unlocked
kill kill 0|3|killed twice
143 0|2|ended by SIGTERM from outside the unit
TABLE

note "each run has the terminal on both ends and as the controlling terminal of its own session"
terminal_number=$(stat -L -c '%t %T' "$terminal" | { read -r major minor
  echo $(( (0x$major << 8) | (0x$minor & 0xff) | ((0x$minor & ~0xff) << 12) )); })
while read -r pid session tty input output size; do
  [ "$session" = "$pid" ] || fail "the lock runs in session $session, not one of its own"
  [ "$tty" = "$terminal_number" ] || fail "the lock's controlling terminal is $tty, not $terminal"
  [ "$input" = "$terminal" ] && [ "$output" = "$terminal" ] ||
    fail "the lock's input and output are $input and $output, not $terminal"
done <"$scratch/seen"

note "a terminal without a size is given 80x25, one with a size keeps it"
while IFS='|' read -r set_to seen_as; do
  stty rows "${set_to% *}" cols "${set_to#* }" <"$terminal"
  run_loop 0
  [ "$(cut -d' ' -f6- "$scratch/seen")" = "$seen_as" ] ||
    fail "a terminal of $set_to ran the lock at $(cut -d' ' -f6- "$scratch/seen"), not $seen_as"
done <<'TABLE'
0 0|25 80
30 100|30 100
TABLE

note "killing every process with the terminal open ends the lock, not the loop"
printf '%s\n' wait wait 0 >"$scratch/endings"
rm -f "$scratch/runs" "$scratch/waiting" "$scratch/seen"
setsid "$loop" "$terminal" "$scratch/lock" </dev/null >"$scratch/out" 2>"$scratch/errors" &
loop_pid=$!
for run in 1 2; do
  wait_for_file "$scratch/waiting" "run $run of the lock never started"
  lock_pid=$(cat "$scratch/waiting")
  rm -f "$scratch/waiting"
  set -- $(sed 's/^.*) //' /proc/$loop_pid/stat)
  [ "$5" = 0 ] || fail "the loop has a controlling terminal"
  for fd in /proc/$loop_pid/fd/*; do
    [ "$(readlink "$fd")" != "$terminal" ] || fail "the loop holds the terminal open as $fd"
  done
  # As the secure attention key does; the pane's own process aside.
  for process in /proc/[0-9]*; do
    pid=${process#/proc/}
    [ "$pid" != "$pane_pid" ] || continue
    for fd in "$process"/fd/*; do
      if [ "$(readlink "$fd" 2>/dev/null)" = "$terminal" ]; then kill -KILL "$pid" 2>/dev/null || true; break; fi
    done
  done
  i=0
  while kill -0 "$lock_pid" 2>/dev/null; do
    i=$((i + 1)); [ $i -lt 600 ] || fail "the lock outlived the kill"; sleep 0.1
  done
done
set +e
wait "$loop_pid"
status=$?
set -e
[ "$status" = 0 ] || fail "the loop did not outlive the kills (status $status)"
[ "$(wc -l <"$scratch/runs")" = 3 ] || fail "$(wc -l <"$scratch/runs") runs, not 3"

note "stopping the unit ends the loop and the lock"
printf '%s\n' wait >"$scratch/endings"
rm -f "$scratch/runs" "$scratch/waiting"
setsid "$loop" "$terminal" "$scratch/lock" </dev/null 2>"$scratch/errors" &
loop_pid=$!
wait_for_file "$scratch/waiting" "the lock never started"
lock_pid=$(cat "$scratch/waiting")
# As systemd stops a unit: every process of it gets SIGTERM.
kill -TERM "$loop_pid" "$lock_pid"
set +e
wait "$loop_pid"
status=$?
set -e
[ "$status" = 143 ] || fail "the stopped loop ended with $status, not 143"
[ "$(wc -l <"$scratch/runs")" = 1 ] || fail "the stopped lock was started again"

note "a boot splash that runs is told to quit before each run of the lock, and none is asked for otherwise"
# The stand-in splash: answers --ping while $scratch/splash exists, and quit removes it.
mkdir -p "$scratch/bin"
cat >"$scratch/bin/plymouth" <<'SPLASH'
#!/bin/sh
here=$(dirname "$0")/..
echo "$* $(wc -l <"$here/runs" 2>/dev/null || echo 0)" >>"$here/splash-asked"
case $1 in
  --ping) [ -e "$here/splash" ] ;;
  quit) rm -f "$here/splash" ;;
esac
SPLASH
chmod +x "$scratch/bin/plymouth"
while IFS='|' read -r running endings asked why; do
  rm -f "$scratch/splash-asked" "$scratch/splash"
  [ "$running" = no ] || : >"$scratch/splash"
  # shellcheck disable=SC2086
  PATH="$scratch/bin:$PATH" run_loop $endings
  [ "$status" = 0 ] || fail "$why: the loop ended with $status"
  [ "$(tr '\n' ',' <"$scratch/splash-asked")" = "$asked" ] ||
    fail "$why: the splash was asked $(tr '\n' ',' <"$scratch/splash-asked") (run count after each), not $asked"
done <<'TABLE'
yes|1 0|--ping 0,quit 0,--ping 1,|running: quit before the first run
no|0|--ping 0,|not running: nothing more
TABLE

note "a missing terminal is waited for and never created"
missing="$scratch/dev/ttyX"
mkdir -p "$scratch/dev"
printf '%s\n' 0 >"$scratch/endings"
rm -f "$scratch/runs"
setsid "$loop" "$missing" "$scratch/lock" </dev/null 2>"$scratch/errors" &
loop_pid=$!
i=0
until grep -q "waiting for the terminal $missing" "$scratch/errors"; do
  i=$((i + 1)); [ $i -lt 600 ] || fail "the loop never said it waits"; sleep 0.1
done
[ ! -e "$missing" ] && [ ! -L "$missing" ] || fail "the loop made $missing"
[ ! -e "$scratch/runs" ] || fail "the lock ran without its terminal"
# The device comes (as udev makes its node).
ln -s "$terminal" "$missing"
set +e
wait "$loop_pid"
status=$?
set -e
[ "$status" = 0 ] || fail "the lock on the terminal that came ended the loop with $status"
[ "$(wc -l <"$scratch/runs")" = 1 ] || fail "the lock ran $(wc -l <"$scratch/runs") times on the terminal that came"
[ "$(grep -c 'waiting for the terminal' "$scratch/errors")" = 1 ] || fail "the wait was reported more than once"
echo "until unlocked: all cases passed"
