#!/bin/sh
# console-font restore INSTANCE
# Gives a virtual console its own font and its own way of taking bytes back when
# the lock on it could not (it was killed): while the lock shows its own font it
# keeps the console's in STATE/font-INSTANCE.psf, and while it writes to the
# console as UTF-8 it keeps the console's own mode ("utf-8" or "8-bit") in
# STATE/output-INSTANCE; it removes each file once it has given that back itself.
set -eu
state=${TGW_STATE_DIR:-/run/tgwguard}
setfont=${TGW_SETFONT:-setfont}
devices=${TGW_DEVICE_DIR:-/dev}
if [ $# -ne 2 ] || [ "$1" != restore ]; then
  echo "usage: $0 restore INSTANCE" >&2
  exit 64
fi
mode="$state/output-$2"
if [ -e "$mode" ]; then
  # The lock left the console decoding UTF-8; a console of a charmap such as
  # ISO-8859-15 takes each byte as a character again.
  if [ "$(cat "$mode")" = 8-bit ]; then printf '\033%%@' >"$devices/$2"; fi
  rm -f "$mode"
fi
saved="$state/font-$2.psf"
[ -e "$saved" ] || exit 0
# Kept when it cannot be loaded: the next lock on the console takes it from there.
"$setfont" -C "/dev/$2" "$saved"
rm -f "$saved"
