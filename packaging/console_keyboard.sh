#!/bin/sh
# console-keyboard restore INSTANCE
# Gives a virtual console its own keyboard mode and lock lights back when the
# lock on it could not (it was killed): while the lock reads the console's keys
# as key codes it keeps the console's mode and lock flags, as "MODE FLAGS" (the
# kernel's numbers), in STATE/keyboard-INSTANCE, and removes that file once it has
# given them back itself.
set -eu
state=${TGW_STATE_DIR:-/run/tgwguard}
kbd_mode=${TGW_KBD_MODE:-kbd_mode}
setleds=${TGW_SETLEDS:-setleds}
devices=${TGW_DEVICE_DIR:-/dev}
if [ $# -ne 2 ] || [ "$1" != restore ]; then
  echo "usage: $0 restore INSTANCE" >&2
  exit 64
fi
saved="$state/keyboard-$2"
[ -e "$saved" ] || exit 0
read -r mode flags <"$saved" || true
case $mode in
  0) option=-s ;;  # raw
  1) option=-a ;;  # translated
  3) option=-u ;;  # Unicode
  *) option=-u ;;  # a record that tells nothing: the mode of a UTF-8 console
esac
# Kept when it cannot be given back: the next lock on the console takes it from there.
"$kbd_mode" "$option" -C "$devices/$2"
# The flags now are bits 0 to 2; those above are what a console switch sets.
case ${flags:-x} in
  *[!0-9]* | x) flags=0 ;;
esac
lights=
for light in 1:scroll 2:num 4:caps; do
  if [ $((flags & ${light%%:*})) -ne 0 ]; then lights="$lights +${light#*:}"; else lights="$lights -${light#*:}"; fi
done
# shellcheck disable=SC2086
"$setleds" -F $lights <"$devices/$2" || true
rm -f "$saved"
