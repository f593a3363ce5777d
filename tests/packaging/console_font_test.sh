#!/bin/sh
# console-font on a stand-in for setfont (the machine has no virtual console to
# load a font into): the kept font goes to the console it was taken from and is
# forgotten once loaded, kept when loading fails, and nothing is loaded when the
# lock gave the font back itself.
set -eu
helper=$1
. "$(dirname "$0")/common.sh"

export TGW_STATE_DIR="$scratch/state" TGW_SETFONT="$scratch/setfont"
cat >"$TGW_SETFONT" <<'STANDIN'
#!/bin/sh
echo "$*" >>"$TGW_STATE_DIR/../loaded"
[ ! -e "$TGW_STATE_DIR/../refuse" ]
STANDIN
chmod +x "$TGW_SETFONT"
mkdir -p "$TGW_STATE_DIR"

"$helper" restore tty1 || fail "restore without a kept font failed"
[ ! -e "$scratch/loaded" ] || fail "a font was loaded though none was kept"

echo font >"$TGW_STATE_DIR/font-tty1.psf"
echo font >"$TGW_STATE_DIR/font-tty2.psf"
"$helper" restore tty1 || fail "restore of a kept font failed"
[ "$(cat "$scratch/loaded")" = "-C /dev/tty1 $TGW_STATE_DIR/font-tty1.psf" ] ||
  fail "loaded: $(cat "$scratch/loaded")"
[ ! -e "$TGW_STATE_DIR/font-tty1.psf" ] || fail "the loaded font was kept"
[ -e "$TGW_STATE_DIR/font-tty2.psf" ] || fail "another console's font went away"

: >"$scratch/refuse"
if "$helper" restore tty2; then fail "a refused font counted as loaded"; fi
[ -e "$TGW_STATE_DIR/font-tty2.psf" ] || fail "a font that could not be loaded was forgotten"

if "$helper" lower tty1 2>/dev/null; then fail "an unknown action was taken"; fi
echo "console-font: passed"
