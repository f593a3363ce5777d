#!/bin/sh
# console-font on a stand-in for setfont and files for the consoles (the machine
# has no virtual console to load a font into): the kept font goes to the console
# it was taken from and is forgotten once loaded, kept when loading fails, and
# nothing is loaded when the lock gave the font back itself; a console whose own
# mode was 8-bit is switched back to it (ESC %@), one that decoded UTF-8 is left
# alone, and the record goes either way.
set -eu
helper=$1
. "$(dirname "$0")/common.sh"

export TGW_STATE_DIR="$scratch/state" TGW_SETFONT="$scratch/setfont" TGW_DEVICE_DIR="$scratch/dev"
cat >"$TGW_SETFONT" <<'STANDIN'
#!/bin/sh
echo "$*" >>"$TGW_STATE_DIR/../loaded"
[ ! -e "$TGW_STATE_DIR/../refuse" ]
STANDIN
chmod +x "$TGW_SETFONT"
mkdir -p "$TGW_STATE_DIR" "$TGW_DEVICE_DIR"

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

# Whether each console is sent ESC %@: tty3 was 8-bit, tty4 UTF-8, tty5's record is torn.
for case in "tty3 8-bit 1b2540" "tty4 utf-8 " "tty5 torn "; do
  set -- $case
  : >"$TGW_DEVICE_DIR/$1"
  printf '%s\n' "$2" >"$TGW_STATE_DIR/output-$1"
  [ "$2" = torn ] && printf '8-b' >"$TGW_STATE_DIR/output-$1"
  "$helper" restore "$1" || fail "restore of the $2 mode of $1 failed"
  written=$(od -An -tx1 "$TGW_DEVICE_DIR/$1" | tr -d ' \n')
  [ "$written" = "${3:-}" ] || fail "the $2 mode of $1 was given back as \"$written\""
  [ ! -e "$TGW_STATE_DIR/output-$1" ] || fail "the $2 mode of $1 was kept"
done

if "$helper" lower tty1 2>/dev/null; then fail "an unknown action was taken"; fi
echo "console-font: passed"
