#!/bin/sh
# console-font restore INSTANCE
# Gives a virtual console its own font back when the lock on it could not (it was
# killed): while the lock shows its own font it keeps the console's in
# STATE/font-INSTANCE.psf, and removes that file once it has put the font back.
set -eu
state=${TGW_STATE_DIR:-/run/tgwguard}
setfont=${TGW_SETFONT:-setfont}
if [ $# -ne 2 ] || [ "$1" != restore ]; then
  echo "usage: $0 restore INSTANCE" >&2
  exit 64
fi
saved="$state/font-$2.psf"
[ -e "$saved" ] || exit 0
# Kept when it cannot be loaded: the next lock on the console takes it from there.
"$setfont" -C "/dev/$2" "$saved"
rm -f "$saved"
