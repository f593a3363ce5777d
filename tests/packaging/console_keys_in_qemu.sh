# shellcheck shell=sh
# The "keys" boot of console_in_qemu.sh (sourced by it): the break traps on a
# virtual console by the PC's rule, heard in the speaker's trace, and the kernel's
# own key actions kept out. VGA text mode, quiet. Each combination is followed by
# F1, which the entry answers with one beep of its own; the next combination is
# pressed once the beeps expected so far have sounded, so that a missing beep
# stops the count and an extra one shows in the total.

# Speaker starts in qemu's audio trace since the time given (seconds).
speaker_starts_since() {
  sed -n 's/^[0-9]*@\([0-9.]*\):audio_timer_start.*/\1/p' "$work/audio-$boot.log" |
    awk -v since="$1" '$1 >= since { n++ } END { print n + 0 }'
}

# Waits (up to 20 s) until COUNT speaker starts came since SINCE.
# wait_for_beeps SINCE COUNT
wait_for_beeps() {
  deadline=$(($(date +%s) + 20))
  while [ "$(speaker_starts_since "$1")" -lt "$2" ]; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.1  # the trace is a file qemu appends to: there is nothing to wait on
  done
}

# The probe's kernel-log line count of the task dump that Ctrl+Scroll Lock runs
# under the kernel's keymap, and tty1's keyboard mode and echo.
keyboard_state() {
  ask keys
  cat "$work/answer"
}

# press_and_count WHAT KEYS BEEPS: presses the qemu keys, then F1; the beeps heard
# must be BEEPS and F1's one.
press_and_count() {
  since=$(date +%s.%N)
  for key in $2; do echo "sendkey $key" >&7; done
  echo "sendkey f1" >&7
  if ! wait_for_beeps "$since" $(($3 + 1)); then
    echo "$(($(speaker_starts_since "$since") - 1)) beeps, not $3"
    return 1
  fi
  echo "$3 beeps"
}

keys_boot() {
  note "keys: booting in VGA text mode, quiet ($accel)"
  boot_guest keys "quiet nomodeset"
  wait_for_text "Enter Password:" 900
  wait_for_text "[░░░░░░░░░░░░░░░]" 120
  # The first paint's beep has sounded.
  wait_for_beeps 0 1 || true
  before=$(keyboard_state)
  note "before the keys: $before"
  started=$(date +%s.%N)
  # What | qemu keys | beeps
  while IFS='|' read -r what keys beeps; do
    check_that "$what" press_and_count "$what" "$keys" "$beeps"
  done <<'TABLE'
Ctrl+Page Up of the cursor block gives two beeps|ctrl-pgup|2
Ctrl+C gives two beeps|ctrl-c|2
Ctrl+Page Up of the keypad gives one|ctrl-kp_9|1
Ctrl+Shift+Page Up gives one|ctrl-shift-pgup|1
Ctrl+C with Num Lock on gives one|num_lock ctrl-c num_lock|1
Ctrl+C with Caps Lock on gives one|caps_lock ctrl-c caps_lock|1
Ctrl+Scroll Lock gives two beeps|ctrl-scroll_lock|2
Scroll Lock gives none|scroll_lock|0
TABLE
  # Scroll Lock is on now: the lock's output must not be held.
  type_keys_qemu x
  check_that "a key typed with Scroll Lock on shows at once" screen_shows "[█░░░░░░░░░░░░░░]" 30
  echo "sendkey backspace" >&7
  echo "sendkey scroll_lock" >&7
  check_that "the combinations added nothing to the entry" screen_shows "[░░░░░░░░░░░░░░░]" 30
  after=$(keyboard_state)
  note "after the keys: $after"
  check_that "Ctrl+Scroll Lock ran no task dump" same_task_dump "$before" "$after"
  check_that "nothing typed between two runs is shown" typed_in_the_gap
  type_keys_qemu "$password"
  press_enter
  if ! screen_shows "login:" 300; then
    keep_screen failed
    ask debug
    tr '|' '\n' <"$work/answer" >"$work/screens/keys-debug.txt"
    fail "keys: the screen never showed \"login:\" (see $work/screens/keys-debug.txt)"
  fi
  keep_screen login
  unlocked=$(keyboard_state)
  check_that "the console's keyboard given back after the unlock" keyboard_given_back "$unlocked"
  end_guest
  # Ten for the combinations, one for each F1, one for the picture of the next run.
  check_that "no beep but those expected" total_beeps_are "$started" 19
}

# Keys typed after a lock ended (SIGTERM), while the loop is held before the next
# run, and then a switch to tty2, which the kernel takes after them: tty1's screen
# must not show them, and the next run must not take them.
typed_in_the_gap() {
  ask pause
  type_keys_qemu secret
  echo "sendkey alt-f2" >&7
  deadline=$(($(date +%s) + 60))
  while ask vt; [ "$(cat "$work/answer")" != tty2 ]; do
    [ "$(date +%s)" -lt "$deadline" ] || { echo "the switch to tty2 never came"; return 1; }
  done
  take_screen
  keep_screen gap
  shown=no
  grep -q secret "$work/screen.txt" && shown=yes
  echo "sendkey alt-f1" >&7
  ask resume
  screen_shows "[░░░░░░░░░░░░░░░]" 60 || { echo "the next run showed no empty field"; return 1; }
  echo "typed in the gap shown on tty1: $shown"
  [ $shown = no ]
}

same_task_dump() {
  echo "task dump lines before: ${1%% *}, after: ${2%% *}"
  [ "${1%% *}" = "${2%% *}" ]
}

keyboard_given_back() {
  echo "$1"
  echo "$1" | grep -q "mode=[A-Za-z_]*Unicode"
}

# total_beeps_are SINCE COUNT
total_beeps_are() {
  echo "$(speaker_starts_since "$1") beeps in all, $2 expected"
  [ "$(speaker_starts_since "$1")" = "$2" ]
}

# The "hold" boot: Scroll Lock pressed in the halt holds neither the halt's
# screen nor its siren. VGA text mode, quiet.
hold_boot() {
  note "hold: booting in VGA text mode, quiet ($accel)"
  boot_guest hold "quiet nomodeset"
  wait_for_text "Enter Password:" 900
  for attempt in 1 2 3 4; do
    type_keys_qemu wrong
    screen_shows "[█████░░░░░░░░░░]" 60 || true
    press_enter
    [ $attempt = 4 ] || screen_shows "[░░░░░░░░░░░░░░░]" 60 || true
  done
  wait_for_text "System Halted" 120
  echo "sendkey scroll_lock" >&7
  held_at=$(stat -c %s "$work/speaker-hold.wav")
  # Well over two sweeps (6 s each) of 16-bit stereo at 44.1 kHz after the key: a
  # held console lets the sweep under way play out, then the siren stops.
  enough=$((held_at + 16 * 44100 * 4))
  deadline=$(($(date +%s) + 240))
  while [ "$(stat -c %s "$work/speaker-hold.wav")" -lt "$enough" ] && [ "$(date +%s)" -lt "$deadline" ]; do
    take_screen
  done
  check_that "the siren goes on after Scroll Lock" siren_grew "$held_at" "$enough"
  end_guest
}

# siren_grew FROM ENOUGH: the recording grew from FROM to at least ENOUGH bytes.
siren_grew() {
  size=$(stat -c %s "$work/speaker-hold.wav")
  echo "the recording grew by $(((size - $1) / 44100 / 4)) s of sound after the key"
  [ "$size" -ge "$2" ]
}
