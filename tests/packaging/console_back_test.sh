#!/bin/sh
# tgwguard-console-back on a real terminal (tmux), with the real lock: a lock
# killed on it leaves its picture behind, which the helper clears unless the lock
# on that console was passed. The console is a pseudo-terminal here, which takes
# no keyboard mode and no font: what a killed lock kept of them stays kept, for the
# next lock, and the helper says so in its status; a kept way of taking bytes
# (UTF-8 or 8-bit) goes back as its sequence. (That a virtual console gets
# them back is seen in the QEMU console test's ends boot.)
#   console_back_test.sh CONSOLE_BACK PROGRAM
set -eu
helper=$1
. "$(dirname "$0")/common.sh"
cp "$2" "$scratch/tgwguard"
set_password "$scratch/tgwguard" Secret7

# The console's name points at the pane's terminal (or a file); the kept settings are under
# the run directory, as the lock keeps them, under that name.
console="tgwguard-test-$$"
export TGW_DEVICE_DIR="$scratch/dev" TGW_STATE_DIR="$scratch/state"
mkdir -p "$TGW_DEVICE_DIR" "$TGW_STATE_DIR/console-quiet"
run=/run/tgwguard
trap 'rm -f "$run/keyboard-$console" "$run/font-$console.psf" "$run/output-$console"-*; cleanup' EXIT

# A lock killed on the console: its picture stays until the helper runs.
# killed_lock_shown
killed_lock_shown() {
  start_in_terminal "'$scratch/tgwguard'"
  wait_for_screen "Enter Password:"
  pane=$(tmux -L "$tmux_socket" display -p -t lock '#{pane_tty}')
  ln -sf "$pane" "$TGW_DEVICE_DIR/$console"
  kill -KILL "$(pgrep -f -x "$scratch/tgwguard")"
  [ "$(wait_for_status)" = 137 ] || fail "the lock did not end by SIGKILL"
  screen_text | grep -qF "Enter Password:" || fail "the killed lock's picture is not there to clear"
}

killed_lock_shown
"$helper" "$console" || fail "the helper failed with nothing kept"
i=0
while screen_text | grep -q '[^[:space:]]'; do
  i=$((i + 1)); [ $i -lt 600 ] || { screen_text >&2; fail "the killed lock's picture stayed"; }
  sleep 0.1
done

: >"$TGW_STATE_DIR/console-quiet/passed.$console"
killed_lock_shown
"$helper" "$console" || fail "the helper failed on a passed console"
screen_text | grep -qF "Enter Password:" || fail "a passed console was cleared"
# With nothing kept a passed console is not even opened.
TGW_DEVICE_DIR="$scratch/none" "$helper" "$console" || fail "a passed console with nothing kept was opened"
rm "$TGW_STATE_DIR/console-quiet/passed.$console"

# Kept settings that the console refuses stay kept, and the helper says so.
echo "3 2" >"$run/keyboard-$console"
killed_lock_shown
if "$helper" "$console" 2>"$scratch/said"; then fail "a refused keyboard mode counted as given back"; fi
grep -q "keyboard" "$scratch/said" || fail "the helper did not say what it could not give back"
[ -e "$run/keyboard-$console" ] || fail "a keyboard mode that could not be given back was forgotten"
rm "$run/keyboard-$console"
cp /usr/share/consolefonts/Uni2-VGA16.psf.gz "$run/font-$console.psf"
if "$helper" "$console" 2>"$scratch/said"; then fail "a refused font counted as given back"; fi
grep -q "font" "$scratch/said" || fail "the helper did not say what it could not give back"
[ -e "$run/font-$console.psf" ] || fail "a font that could not be given back was forgotten"

# The way of taking bytes, on files for the consoles (passed, so that only what is
# given back is written): ESC %@ where it was 8-bit, nothing where it was UTF-8 or
# the record is torn; the record goes either way.
for case in "8-bit 1b2540" "utf-8 " "torn "; do
  set -- $case
  name="$console-$1"
  : >"$TGW_DEVICE_DIR/$name"
  : >"$TGW_STATE_DIR/console-quiet/passed.$name"
  printf '%s\n' "$1" >"$run/output-$name"
  [ "$1" = torn ] && printf '8-b' >"$run/output-$name"
  "$helper" "$name" >/dev/null || fail "the $1 way of taking bytes was not given back"
  written=$(od -An -tx1 "$TGW_DEVICE_DIR/$name" | tr -d ' \n')
  [ "$written" = "${2:-}" ] || fail "the $1 way of taking bytes was given back as \"$written\""
  [ ! -e "$run/output-$name" ] || fail "the $1 way of taking bytes was kept"
done

if TGW_DEVICE_DIR="$scratch/none" "$helper" "$console" 2>/dev/null; then fail "a console that is not there was given back"; fi
for arguments in "" "a/b" "../tty1" "tty1 tty2"; do
  # shellcheck disable=SC2086
  if "$helper" $arguments 2>/dev/null; then fail "\"$arguments\" was taken for a console"; fi
done
echo "console back: a killed lock's picture cleared unless passed, refused settings kept"
