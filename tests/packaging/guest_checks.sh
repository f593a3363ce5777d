# The checks the QEMU tests share, sourced by them: waiting for a text on the
# guest's screen, recording a check's result, and typing at the guest's keyboard.
# The sourcing script defines what these use: $work, $boot, note, take_screen
# (which leaves the screen's text in $work/screen.txt), and fd 7 open on qemu's
# monitor.

# Waits (up to LIMIT seconds, as a limit for a hung guest) until the screen text
# holds TEXT; false when the limit passes. screen_shows TEXT LIMIT
screen_shows() {
  deadline=$(($(date +%s) + $2))
  while take_screen; ! grep -qF -- "$1" "$work/screen.txt"; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
  done
}

# Records a check's result in $results: passed or failed, with what it saw.
# check_that NAME COMMAND...
results=
check_that() {
  name="$boot: $1"
  shift
  if output=$("$@" 2>&1); then
    results="$results
PASS $name"
  else
    results="$results
FAIL $name: $(echo "$output" | tail -n 3 | tr '\n' ';')"
  fi
  note "$name: $(echo "$output" | tail -n 1)"
}

# Keys typed at the guest's keyboard, one sendkey each; the characters that are
# not their own key's name are mapped to it.
type_keys_qemu() {
  text=$1
  while [ -n "$text" ]; do
    rest=${text#?}
    key=${text%"$rest"}
    text=$rest
    case $key in
      [A-Z]) key="shift-$(echo "$key" | tr A-Z a-z)" ;;
      -) key=minus ;;
      .) key=dot ;;
      =) key=equal ;;
      ' ') key=spc ;;
      /) key=slash ;;
    esac
    echo "sendkey $key" >&7
  done
}
press_enter() { echo "sendkey ret" >&7; }
