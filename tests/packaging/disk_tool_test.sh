#!/bin/sh
# tgwguard-disk against stand-ins of cryptsetup and update-initramfs
# (fake_disk_tools.sh) and a crypttab of its own (TGW_ROOT): "enable" asks for a
# passphrase the disk has and, on the lock's picture, for the lock's password,
# adds a slot holding the bytes the verifier compares, puts the hook and the
# crypttab setting in place and rebuilds the initramfs; "status" tells it;
# "disable" asks the lock's password again, removes its slot and leaves every
# file as it was before. The lock's slot is the lowest one free, named in the disk
# file, and disable removes it by that number: a slot of the owner's holding the
# same bytes stays. Where the disk file names no slot, or one the lock's password
# does not open, or the lock's slot is the disk's only one, disable refuses and
# changes nothing; "disable --keep-slot" then undoes the rest. On a LUKS1 header
# as on a LUKS2 one. A passphrase the disk does not have changes nothing, and
# neither does a header with no free slot.
#   disk_tool_test.sh PROGRAM TOOL HOOK KEYSCRIPT
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
. "$here/fake_disk_tools.sh"
[ $# -eq 4 ] || { echo "usage: $0 PROGRAM TOOL HOOK KEYSCRIPT" >&2; exit 64; }

program="$scratch/tgwguard"
disk="$scratch/disk"
root="$scratch/root"
helpers="$scratch/helpers"
cp "$1" "$program"
set_password "$program" Gate42
make_fake_disk_tools "$disk" "$program"
# The owner's own slot 0 holds the bytes the lock's will hold.
printf 'GATE42' >"$disk/slots/0"
printf 'sys pass' >"$disk/slots/1"
owner_slots=$(fake_slot_map "$disk")
mkdir -p "$root/etc" "$root/usr/share/initramfs-tools/hooks" "$helpers"
: >"$root/usr/share/initramfs-tools/hooks/cryptroot"
cp "$3" "$helpers/initramfs-hook"
cp "$4" "$helpers/disk-keyscript"
printf '# <target name>\t<source device>\t<key file>\t<options>\nswap_crypt /dev/sdb2 /dev/urandom swap\nroot_crypt\tUUID=1234-abcd\tnone\tluks,discard\n' >"$root/etc/crypttab"
cp "$root/etc/crypttab" "$scratch/crypttab.before"

tool_file=$2
disk_device=/dev/disk/by-uuid/1234-abcd
# The stand-in header's version.
luks=2
# Without a terminal: status, and what is refused before anything is asked.
run_tool() {
  env FAKE_LUKS=$luks TGW_ROOT="$root" TGW_PROGRAM="$program" TGW_HELPERS="$helpers" PATH="$disk/bin:$PATH" sh "$tool_file" "$@"
}
# The tool on a terminal.
tool_in_terminal() {
  start_in_terminal "env FAKE_LUKS=$luks TGW_ROOT='$root' TGW_PROGRAM='$program' TGW_HELPERS='$helpers' PATH='$disk/bin:$PATH' sh '$tool_file' $*"
}
# The disk's slots anew, as "N=KEY,N=KEY".
slots_are() {
  rm -f "$disk"/slots/*
  echo "$1" | tr ',' '\n' | while IFS='=' read -r n key; do printf '%s' "$key" >"$disk/slots/$n"; done
}
enable_with() {
  tool_in_terminal enable "$@"
  wait_for_screen "already has:"
  type_line "sys pass"
  wait_for_screen "Enter Password:"
  type_line gate42
}
disable_with() {
  tool_in_terminal disable "$@"
  wait_for_screen "Enter Password:"
  type_line Gate42
}
files_now() { find "$root/etc" -type f -exec md5sum {} + | sort; }

# A passphrase the disk does not have: nothing changes.
tool_in_terminal enable root_crypt
wait_for_screen "already has:"
type_line "not it"
[ "$(wait_for_status)" = 1 ] || fail "enable with a wrong passphrase did not fail"
screen_text | grep -q "that passphrase does not open" || { screen_text >&2; fail "no message for the wrong passphrase"; }
cmp -s "$root/etc/crypttab" "$scratch/crypttab.before" || fail "a refused enable changed crypttab"
[ ! -e "$root/etc/tgwguard" ] && [ "$(fake_slot_map "$disk")" = "$owner_slots" ] || fail "a refused enable changed something"
note "a passphrase the disk does not have: status 1, nothing changed"

# Enabled: the lock's picture takes its password, typed in lower case.
enable_with root_crypt
[ "$(wait_for_status)" = 0 ] || { screen_text >&2; fail "enable did not end with 0"; }
[ "$(fake_slot_map "$disk")" = "$(printf '0=GATE42\n1=sys pass\n2=GATE42')" ] || fail "the slots after enable: $(fake_slot_map "$disk")"
grep -qxF "root_crypt UUID=1234-abcd none luks,discard,keyscript=$helpers/disk-keyscript" "$root/etc/crypttab" ||
  fail "crypttab after enable: $(cat "$root/etc/crypttab")"
[ "$(grep -v root_crypt "$root/etc/crypttab")" = "$(grep -v root_crypt "$scratch/crypttab.before")" ] ||
  fail "enable changed crypttab's other lines"
cmp -s "$root/etc/initramfs-tools/hooks/tgwguard" "$3" || fail "the hook is not in place"
[ "$(cat "$root/etc/initramfs-tools/conf.d/tgwguard")" = UMASK=0077 ] || fail "the initramfs is not made root's alone"
[ "$(cat "$root/etc/tgwguard/disk")" = "$(printf '/dev/disk/by-uuid/1234-abcd\nroot_crypt\n2')" ] || fail "the disk file: $(cat "$root/etc/tgwguard/disk")"
grep -q "update-initramfs -u -k all" "$disk/log" || fail "the initramfs was not rebuilt"
status=$(run_tool status)
echo "$status" | grep -q "^on: the lock is the unlock prompt of root_crypt (/dev/disk/by-uuid/1234-abcd)" || fail "status: $status"
echo "$status" | grep -q "^logins: one password per boot" || fail "status: $status"
echo "$status" | grep -qx "key slot: 2" || fail "status: $status"
note "enable: slot 2 GATE42 added and named, crypttab's keyscript, hook, initramfs root's alone, rebuilt; status: $(echo "$status" | head -n 1)"
run_tool enable root_crypt 2>"$scratch/again" && fail "a second enable did not fail"
grep -q "already on" "$scratch/again" || fail "a second enable says: $(cat "$scratch/again")"


# Refused, nothing undone: the disk file names no slot, or one the lock's password
# does not open (the owner's), or the lock's slot is the disk's only one.
cp "$root/etc/tgwguard/disk" "$scratch/disk.enabled"
while IFS='|' read -r named slots says; do
  { head -n 2 "$scratch/disk.enabled"; [ "$named" = - ] || echo "$named"; } >"$root/etc/tgwguard/disk"
  slots_are "$slots"
  files=$(files_now)
  slots_before=$(fake_slot_map "$disk")
  disable_with
  [ "$(wait_for_status)" = 1 ] || { screen_text >&2; fail "disable with the disk file naming $named in $slots did not fail"; }
  screen_text | tr -d '\n' | grep -qF "$says" || { screen_text >&2; fail "disable naming $named in $slots does not say: $says"; }
  [ "$(files_now)" = "$files" ] && [ "$(fake_slot_map "$disk")" = "$slots_before" ] ||
    fail "a refused disable (naming $named in $slots) changed something"
  note "disable, the disk file naming $named, slots $slots: refused, nothing undone"
done <<'CASES'
-|0=GATE42,1=sys pass,2=GATE42|run: tgwguard-disk disable --keep-slot
1|0=GATE42,1=sys pass,2=GATE42|opens with its password: nothing was undone
2|2=GATE42|is the only one
CASES
cp "$scratch/disk.enabled" "$root/etc/tgwguard/disk"
slots_are "0=GATE42,1=sys pass,2=GATE42"

# Disabled: everything as before, the owner's slot with the lock's bytes kept.
: >"$disk/log"
disable_with
[ "$(wait_for_status)" = 0 ] || { screen_text >&2; fail "disable did not end with 0"; }
cmp -s "$root/etc/crypttab" "$scratch/crypttab.before" || fail "disable left crypttab: $(cat "$root/etc/crypttab")"
[ "$(fake_slot_map "$disk")" = "$owner_slots" ] || fail "the slots after disable: $(fake_slot_map "$disk")"
grep -q "luksKillSlot $disk_device 2" "$disk/log" || fail "disable did not remove slot 2 by its number: $(cat "$disk/log")"
[ -z "$(find "$root/etc/tgwguard" "$root/etc/initramfs-tools" -type f)" ] || fail "disable left files: $(find "$root/etc" -type f)"
grep -q "update-initramfs -u -k all" "$disk/log" || fail "disable did not rebuild the initramfs"
[ "$(run_tool status)" = "off: the system's own prompt unlocks the disks" ] || fail "status after disable: $(run_tool status)"
note "disable: slot 2 gone by its number, the owner's slot 0 with the same bytes kept, crypttab byte for byte as before, no file left, rebuilt"

# Both passwords, on purpose.
enable_with --ask-at-logins root_crypt
[ "$(wait_for_status)" = 0 ] || fail "enable --ask-at-logins did not end with 0"
[ -e "$root/etc/tgwguard/ask-at-logins" ] || fail "enable --ask-at-logins kept no setting"
run_tool status | grep -q "^logins: the logins' lock asks again" || fail "status: $(run_tool status)"
note "enable --ask-at-logins: the logins' lock asks again, as status tells"

# The lock's slot gone behind the tool's back: status tells it, disable refuses,
# and disable --keep-slot undoes the rest, leaving the slots as they are.
rm "$disk/slots/2"
slots_before=$(fake_slot_map "$disk")
run_tool status | grep -qx "key slot: 2, the header lacks 2 (disable needs --keep-slot if none is the lock's)" ||
  fail "status of a slot the header lacks: $(run_tool status)"
: >"$disk/log"
disable_with --keep-slot
[ "$(wait_for_status)" = 0 ] || { screen_text >&2; fail "disable --keep-slot did not end with 0"; }
cmp -s "$root/etc/crypttab" "$scratch/crypttab.before" || fail "disable --keep-slot left crypttab: $(cat "$root/etc/crypttab")"
[ -z "$(find "$root/etc/tgwguard" "$root/etc/initramfs-tools" -type f)" ] || fail "disable --keep-slot left files"
[ "$(fake_slot_map "$disk")" = "$slots_before" ] && ! grep -q luksKillSlot "$disk/log" || fail "disable --keep-slot touched a slot"
note "a slot the header lacks: status tells it; disable --keep-slot undoes the rest, no slot touched"

# LUKS1: the lowest of its 8 slots free; a header with none free changes nothing.
luks=1
slots_are "0=GATE42,1=sys pass,2=a,3=b,4=c,5=d"
enable_with root_crypt
[ "$(wait_for_status)" = 0 ] || { screen_text >&2; fail "enable on LUKS1 did not end with 0"; }
run_tool status | grep -qx "key slot: 6" || fail "status on LUKS1: $(run_tool status)"
[ "$(cat "$disk/slots/6")" = GATE42 ] || fail "enable on LUKS1: the slots: $(fake_slot_map "$disk")"
disable_with
[ "$(wait_for_status)" = 0 ] || { screen_text >&2; fail "disable on LUKS1 did not end with 0"; }
[ ! -e "$disk/slots/6" ] && [ "$(cat "$disk/slots/0")" = GATE42 ] || fail "disable on LUKS1: the slots: $(fake_slot_map "$disk")"
slots_are "0=GATE42,1=sys pass,2=a,3=b,4=c,5=d,6=e,7=f"
slots_before=$(fake_slot_map "$disk")
enable_with root_crypt
[ "$(wait_for_status)" = 1 ] || { screen_text >&2; fail "enable on a full LUKS1 header did not fail"; }
screen_text | grep -qF "has no free key slot" || { screen_text >&2; fail "enable on a full header does not say why"; }
[ ! -e "$root/etc/tgwguard/disk" ] && [ "$(fake_slot_map "$disk")" = "$slots_before" ] &&
  cmp -s "$root/etc/crypttab" "$scratch/crypttab.before" || fail "enable on a full header changed something"
note "LUKS1: enable takes slot 6 and disable removes it; on a full header enable refuses, nothing changed"
echo PASS
