# The checks the QEMU tests share, sourced by them: waiting for a text on the
# guest's screen, recording a check's result, the siren in the speaker's
# recording, and typing at the guest's keyboard. The sourcing script defines
# what these use: $work, $boot, $check (console_check), note, take_screen (which
# leaves the screen's text in $work/screen.txt), and fd 7 open on qemu's monitor.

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

# A tone of more than a second sweeping from below 200 Hz to above 800 Hz, in the
# speaker's recording WAV. siren_in WAV
siren_in() {
  "$check" tones "$1" >"$work/tones.txt"
  awk '$2 > 1000 && $4 < 200 && $5 > 800 { found = 1; siren = $0 }
       END { print NR " tones; the siren (start ms, ms, mean, lowest, highest Hz): " siren; exit found ? 0 : 1 }' \
    "$work/tones.txt"
}

# Keys typed at the guest's keyboard, one sendkey each; the characters that are
# not their own key's name are mapped to it. The keys are a US keyboard's unless
# keyboard_layout=de: then each character is typed with the key a German
# keyboard has it on (y and z swapped, - beside the dot, the umlauts and ß where
# the US keyboard has punctuation).
type_keys_qemu() {
  text=$1
  while [ -n "$text" ]; do
    key=
    # The characters beyond ASCII, each more than one byte: named whole.
    for pair in ä:apostrophe Ä:shift-apostrophe ö:semicolon Ö:shift-semicolon ü:bracket_left \
        Ü:shift-bracket_left ß:minus; do
      case $text in
        "${pair%%:*}"*) key=${pair#*:} text=${text#"${pair%%:*}"} ;;
      esac
    done
    if [ -z "$key" ]; then
      rest=${text#?}
      key=${text%"$rest"}
      text=$rest
      case ${keyboard_layout:-us}:$key in
        de:y) key=z ;;
        de:z) key=y ;;
        de:Y) key=shift-z ;;
        de:Z) key=shift-y ;;
        de:-) key=slash ;;
        *:[A-Z]) key="shift-$(echo "$key" | tr A-Z a-z)" ;;
        *:-) key=minus ;;
        *:.) key=dot ;;
        *:=) key=equal ;;
        *:' ') key=spc ;;
        *:/) key=slash ;;
      esac
    fi
    echo "sendkey $key" >&7
  done
}
press_enter() { echo "sendkey ret" >&7; }
