# shellcheck shell=sh
# The "restarts" boot of console_in_qemu.sh (sourced by it, after
# console_keys_in_qemu.sh): keys typed on tty1 in a steady stream while the lock is
# ended (SIGTERM, then SIGKILL) and the loop starts the next one. A watcher in the
# guest reads tty1's text again and again from the end of one run until the next
# run's picture has sounded its beep: no read may show a typed key, neither as
# the letters typed nor as the key codes a killed lock leaves the keyboard sending.
# Then a password and Enter typed between two runs: the next run must not take them.
# VGA text mode, quiet.

# The keys streamed: their letters, and their key codes (35 and 37: "#" and "%"),
# are what the watcher looks for.
stream_keys="h k"

# Adds the watcher and the probe's commands for this boot to the guest tree GUEST.
# add_restarts_probe GUEST
add_restarts_probe() {
  cat >"$1/usr/local/sbin/console-watch" <<'WATCH'
#!/bin/bash
# Reads tty1's text as fast as it can until /run/watch.stop appears; then writes
# "READS SHOWN" to /run/watch.result (SHOWN: the reads that showed a typed key)
# and keeps the first screen that showed one in /run/watch.shown.
reads=0
shown=0
: >/run/watch.running
while [ ! -e /run/watch.stop ]; do
  IFS= read -r -N 2000 text </dev/vcs1 2>/dev/null
  reads=$((reads + 1))
  seen=
  case $text in
    # The letters as typed, or their key codes with a release code between them or not.
    *hkh* | *khk*) seen=letters ;;
    *'#%'* | *'%#'* | *'#'?'%'* | *'%'?'#'*) seen=codes ;;
  esac
  if [ -n "$seen" ]; then
    [ $shown -gt 0 ] || { echo "$seen at $EPOCHREALTIME"; printf '%s' "$text" | fold -w 80; } >/run/watch.shown
    shown=$((shown + 1))
  fi
done
echo "$reads $shown" >/run/watch.result
WATCH
  cat >"$1/usr/local/sbin/console-probe-more" <<'MORE'
#!/bin/sh
# shellcheck disable=SC2086
set -- $1
case $1 in
  watch)
    rm -f /run/watch.* /run/watch-ended /run/watch-went-on
    setsid /usr/local/sbin/console-watch </dev/null >/dev/null 2>&1 &
    until [ -e /run/watch.running ]; do sleep 0.05; done
    echo watching ;;
  watched)
    : >/run/watch.stop
    until [ -e /run/watch.result ]; do sleep 0.05; done
    cat /run/watch.result
    if [ -e /run/watch.shown ] && [ -e /run/watch-ended ]; then
      at=$(sed -n '1s/.* at //p' /run/watch.shown)
      echo "first shown $(awk -v at="$at" -v ended="$(cat /run/watch-ended)" -v on="$(cat /run/watch-went-on)" \
        'BEGIN { printf "%.3f s after the lock ended, %.3f s after the loop went on", at - ended, at - on }')"
    fi
    tr -c ' -~\n' . 2>/dev/null </run/watch.shown | grep -v '^ *$'
    ;;
  end)
    # The loop held before its next run, the lock ended by the signal $2. The loop
    # is the lock's parent (the guest has no pgrep). A request asked again finds
    # the lock ended already and the loop held.
    lock=$(pidof -s tgwguard)
    if [ -n "$lock" ]; then
      read -r _ _ _ loop _ <"/proc/$lock/stat"
      echo "$loop" >/run/watch-loop
      kill -STOP "$loop"
      kill -"$2" "$lock"
      # Its descriptors go as it ends; the held loop leaves it unreaped.
      while [ -e "/proc/$lock/fd/0" ]; do sleep 0.05; done
    fi
    [ -e /run/watch-ended ] || date +%s.%N >/run/watch-ended
    echo "ended by $2, loop $(cat /run/watch-loop) held" ;;
  holders)
    # Who has tty1 (or the console it stands for) open.
    for fd in $(find /proc/[0-9]*/fd -lname /dev/tty1 -o -lname /dev/console -o -lname /dev/tty0 2>/dev/null); do
      pid=${fd#/proc/}
      pid=${pid%%/*}
      echo "$pid $(cat "/proc/$pid/comm" 2>/dev/null) $(readlink "$fd")"
    done
    echo "holder $(pidof tgwguard-hold-terminal || echo none)" ;;
  go-on)
    date +%s.%N >/run/watch-went-on
    kill -CONT "$(cat /run/watch-loop)"
    until [ -e "/proc/$(pidof -s tgwguard)/fd/0" ]; do sleep 0.05; done
    echo "went on" ;;
esac
MORE
  chmod +x "$1/usr/local/sbin/console-watch" "$1/usr/local/sbin/console-probe-more"
}

# Types the stream's keys, one after another, until $work/stream.stop appears.
type_stream() {
  while [ ! -e "$work/stream.stop" ]; do
    for key in $stream_keys; do echo "sendkey $key 10" >&7; done
    # A steady stream of about 40 keys a second, well within what qemu and the
    # guest's keyboard take, across the whole restart.
    sleep 0.05
  done
}

# Ends the lock by SIGNAL while the keys stream, lets the loop start the next run
# and watches tty1 until that run's picture has beeped. nothing_shown SIGNAL
nothing_shown() {
  ask "watch"
  ask "end $1"
  ask holders
  echo "held open after the end: $(cat "$work/answer")"
  rm -f "$work/stream.stop"
  type_stream &
  streaming=$!
  since=$(date +%s.%N)
  ask go-on
  beeped=yes
  wait_for_beeps "$since" 1 || beeped=no
  : >"$work/stream.stop"
  wait "$streaming"
  rm -f "$work/stream.stop"
  ask watched
  set -f
  # shellcheck disable=SC2046
  set -- $(tr "|" " " <"$work/answer")
  echo "the watcher read tty1's text $1 times; $2 reads showed a typed key${3:+: $*}"
  [ $beeped = yes ] || { echo "the next run's picture never beeped"; return 1; }
  # Keys typed once the picture is up are the entry's: they are taken back.
  for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do echo "sendkey backspace 10" >&7; done
  screen_shows "[░░░░░░░░░░░░░░░]" 60 || { echo "the next run's field was not emptied"; return 1; }
  [ "$1" -gt 0 ] && [ "$2" = 0 ]
}

# The password and Enter typed after a SIGKILL of the lock, before the next run:
# that run shows an empty field and stays locked.
typed_before_the_picture_refused() {
  ask "end KILL"
  # Typed in well under a second: the loop, let go on, waits a second before the
  # next run.
  text=$password
  while [ -n "$text" ]; do
    rest=${text#?}
    key=${text%"$rest"}
    text=$rest
    case $key in
      [A-Z]) key=shift-$(echo "$key" | tr A-Z a-z) ;;
    esac
    echo "sendkey $key 10" >&7
  done
  echo "sendkey ret 10" >&7
  since=$(date +%s.%N)
  ask go-on
  wait_for_beeps "$since" 1 || { echo "the next run's picture never beeped"; return 1; }
  screen_shows "[░░░░░░░░░░░░░░░]" 60 || { echo "the next run's field was not empty"; return 1; }
  no_login_for 15
}

# A hang-up of the lock (what a serial console gets when its carrier drops), and
# the loop's next run, whose first paint beeps.
hung_up_and_started_again() {
  ask "end HUP"
  since=$(date +%s.%N)
  ask go-on
  wait_for_beeps "$since" 1 || { echo "the next run's picture never beeped"; return 1; }
  screen_shows "[░░░░░░░░░░░░░░░]" 60 || { echo "the next run shows no empty field"; return 1; }
  echo "hung up; the next run painted its picture"
}

restarts_boot() {
  note "restarts: booting in VGA text mode, quiet ($accel)"
  boot_guest restarts "quiet nomodeset"
  wait_for_text "Enter Password:" 900
  wait_for_text "[░░░░░░░░░░░░░░░]" 120
  wait_for_beeps 0 1 || true
  check_that "the watcher's patterns are not in the picture" picture_shows_no_typed_key
  check_that "nothing typed while the lock restarts after SIGTERM is shown" nothing_shown TERM
  check_that "nothing typed while the lock restarts after SIGKILL is shown" nothing_shown KILL
  check_that "what was typed before the picture is refused" typed_before_the_picture_refused
  type_keys_qemu "$password"
  press_enter
  check_that "the right password after the restarts unlocks" screen_shows "login:" 300
  keep_screen login
  end_guest
}

# The watcher finds no typed key in the picture itself.
picture_shows_no_typed_key() {
  ask "watch"
  ask watched
  set -f
  # shellcheck disable=SC2046
  set -- $(tr "|" " " <"$work/answer")
  echo "the watcher read the picture $1 times; $2 reads showed a typed key"
  [ "$1" -gt 0 ] && [ "$2" = 0 ]
}
