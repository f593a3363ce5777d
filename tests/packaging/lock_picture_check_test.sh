#!/bin/sh
# The boot test's reader of the lock picture, against the built program in a real
# terminal (tmux): the first lock picture passes cell for cell, and the same
# picture with one typed block, or under a colourless terminal type, does not.
set -eu
checker=$1
program=$2
. "$(dirname "$0")/common.sh"

# Runnable: the copy as built is not.
install -m 0755 "$program" "$scratch/tgwguard"
set_password "$scratch/tgwguard" Gate42

capture() { tmux -L "$tmux_socket" capture-pane -p -e -N -t lock >"$scratch/capture"; }

# Waits (up to a minute, a limit for a hung program) until the checker passes.
note "the first lock picture passes"
start_in_terminal "$scratch/tgwguard"
i=0
until capture && "$checker" "$scratch/capture" >"$scratch/differences"; do
  i=$((i + 1))
  [ $i -lt 600 ] || { cat "$scratch/differences" >&2; fail "the lock picture never passed"; }
  sleep 0.1
done

note "a typed block in the field fails"
type_keys "x"
wait_for_screen "[█░░░░░░░░░░░░░░]"
capture
if "$checker" "$scratch/capture" >"$scratch/differences"; then fail "a block in the field passed"; fi
grep -q "row 16, column 33:" "$scratch/differences" || { cat "$scratch/differences" >&2; fail "the block's cell is not named"; }

note "the picture without colours fails"
sed 's/\x1b\[[0-9;]*m//g' "$scratch/capture" >"$scratch/plain"
if "$checker" "$scratch/plain" >/dev/null; then fail "a picture without colours passed"; fi
echo "lock picture check: passed"
