#!/bin/sh
# The lock on a real terminal (tmux) whose modes something else sets while it
# runs, as a boot splash on the same console does (keys line by line or echoed,
# the break keys as plain keys): at the next key the lock has its own modes back,
# and the right password still unlocks.
#   terminal_modes_test.sh PROGRAM
set -eu
. "$(dirname "$0")/common.sh"
program="$scratch/tgwguard"
# Runnable: the copy as built is not.
install -m 0755 "$1" "$program"
set_password "$program" Gate42

start_in_terminal "'$program'"
wait_for_screen "[░░░░░░░░░░░░░░░]"
pane=$(tmux -L "$tmux_socket" display -p -t lock '#{pane_tty}')
ours=$(stty -g <"$pane")
# A splash's settings: no signals from the break keys, a read waits for a byte.
stty -isig min 1 <"$pane"
[ "$(stty -g <"$pane")" != "$ours" ] || fail "the modes could not be changed"
type_keys "G"
wait_for_screen "[█░░░░░░░░░░░░░░]"
i=0
until [ "$(stty -g <"$pane")" = "$ours" ]; do
  i=$((i + 1)); [ $i -lt 600 ] || fail "the lock did not set its modes again: $(stty -a <"$pane" | tr '\n' ' ')"
  sleep 0.1
done
type_line "ate42"
[ "$(wait_for_status)" = 0 ] || fail "the right password did not end the lock with 0"
echo "terminal modes: the lock's own modes came back at the next key"
