#!/bin/sh
# console-keyboard on stand-ins for kbd_mode and setleds (the machine has no
# virtual console to set): the kept mode and lock flags go to the console they were
# taken from and are forgotten once set, kept when setting fails, and nothing is
# set when the lock gave them back itself.
set -eu
helper=$1
. "$(dirname "$0")/common.sh"

export TGW_STATE_DIR="$scratch/state" TGW_KBD_MODE="$scratch/kbd_mode" TGW_SETLEDS="$scratch/setleds"
for tool in kbd_mode setleds; do
  cat >"$scratch/$tool" <<STANDIN
#!/bin/sh
echo "$tool \$*" >>"\$TGW_STATE_DIR/../set"
[ ! -e "\$TGW_STATE_DIR/../refuse" ]
STANDIN
  chmod +x "$scratch/$tool"
done
mkdir -p "$TGW_STATE_DIR"

"$helper" restore tty1 || fail "restore without a kept mode failed"
[ ! -e "$scratch/set" ] || fail "a mode was set though none was kept"

# The consoles are stand-ins too: plain files.
export TGW_DEVICE_DIR="$scratch/dev"
mkdir -p "$TGW_DEVICE_DIR"
: >"$TGW_DEVICE_DIR/tty1"
: >"$TGW_DEVICE_DIR/tty2"
while IFS='|' read -r kept expected_mode expected_lights; do
  rm -f "$scratch/set"
  echo "$kept" >"$TGW_STATE_DIR/keyboard-tty1"
  echo "3 0" >"$TGW_STATE_DIR/keyboard-tty2"
  "$helper" restore tty1 || fail "restore of \"$kept\" failed"
  [ "$(sed -n 1p "$scratch/set")" = "kbd_mode $expected_mode -C $TGW_DEVICE_DIR/tty1" ] ||
    fail "\"$kept\" set: $(cat "$scratch/set")"
  [ "$(sed -n 2p "$scratch/set")" = "setleds -F $expected_lights" ] || fail "\"$kept\" lit: $(cat "$scratch/set")"
  [ ! -e "$TGW_STATE_DIR/keyboard-tty1" ] || fail "the mode that was set was kept"
  [ -e "$TGW_STATE_DIR/keyboard-tty2" ] || fail "another console's mode went away"
done <<'TABLE'
3 0|-u|-scroll -num -caps
1 2|-a|-scroll +num -caps
0 5|-s|+scroll -num +caps
3 x|-u|-scroll -num -caps
3 22|-u|-scroll +num +caps
TABLE

: >"$scratch/refuse"
if "$helper" restore tty2; then fail "a refused mode counted as set"; fi
[ -e "$TGW_STATE_DIR/keyboard-tty2" ] || fail "a mode that could not be set was forgotten"

if "$helper" lower tty1 2>/dev/null; then fail "an unknown action was taken"; fi
echo "console-keyboard: passed"
