#!/bin/sh
# The lock on a real terminal (tmux) started after a shell's output had scrolled
# off the top: while the lock shows, nothing from before it is left in the
# terminal's scrollback, and the lock's own typing never gets there either.
#   scrollback_test.sh PROGRAM
set -eu
. "$(dirname "$0")/common.sh"
program="$scratch/tgwguard"
# Runnable: the copy as built is not.
install -m 0755 "$1" "$program"
set_password "$program" Gate42

history_text() {
  tmux -L "$tmux_socket" capture-pane -p -S - -E -1 -t lock 2>/dev/null
}

start_in_terminal "seq -f 'before-lock-%g' 1 100; '$program'"
wait_for_screen "[░░░░░░░░░░░░░░░]"
type_keys "wrong"
wait_for_screen "[█████░░░░░░░░░░]"
left=$(history_text | grep -c before-lock || true)
[ "$left" = 0 ] || fail "$left lines from before the lock in the scrollback"
if history_text | grep -q "█"; then fail "the typed blocks are in the scrollback"; fi
type_line ""
wait_for_screen "[░░░░░░░░░░░░░░░]"
type_line "Gate42"
[ "$(wait_for_status)" = 0 ] || fail "the right password did not end the lock with 0"
echo "scrollback: nothing from before the lock"
