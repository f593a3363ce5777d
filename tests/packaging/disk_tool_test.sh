#!/bin/sh
# tgwguard-disk against stand-ins of cryptsetup and update-initramfs
# (fake_disk_tools.sh) and a crypttab of its own (TGW_ROOT): "enable" asks for a
# passphrase the disk has and, on the lock's picture, for the lock's password,
# adds a slot holding the bytes the verifier compares, puts the hook and the
# crypttab setting in place and rebuilds the initramfs; "status" tells it;
# "disable" asks the lock's password again, removes its slot and leaves every
# file as it was before. A passphrase the disk does not have changes nothing.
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
printf 'sys pass' >"$disk/slots/0"
mkdir -p "$root/etc" "$root/usr/share/initramfs-tools/hooks" "$helpers"
: >"$root/usr/share/initramfs-tools/hooks/cryptroot"
cp "$3" "$helpers/initramfs-hook"
cp "$4" "$helpers/disk-keyscript"
printf '# <target name>\t<source device>\t<key file>\t<options>\nswap_crypt /dev/sdb2 /dev/urandom swap\nroot_crypt\tUUID=1234-abcd\tnone\tluks,discard\n' >"$root/etc/crypttab"
cp "$root/etc/crypttab" "$scratch/crypttab.before"

tool_file=$2
# Without a terminal: status, and what is refused before anything is asked.
run_tool() {
  env TGW_ROOT="$root" TGW_PROGRAM="$program" TGW_HELPERS="$helpers" PATH="$disk/bin:$PATH" sh "$tool_file" "$@"
}

# A passphrase the disk does not have: nothing changes.
start_in_terminal "env TGW_ROOT='$root' TGW_PROGRAM='$program' TGW_HELPERS='$helpers' PATH='$disk/bin:$PATH' sh '$tool_file' enable root_crypt"
wait_for_screen "already has:"
type_line "not it"
[ "$(wait_for_status)" = 1 ] || fail "enable with a wrong passphrase did not fail"
screen_text | grep -q "that passphrase does not open" || { screen_text >&2; fail "no message for the wrong passphrase"; }
cmp -s "$root/etc/crypttab" "$scratch/crypttab.before" || fail "a refused enable changed crypttab"
[ ! -e "$root/etc/tgwguard" ] && [ "$(fake_slots "$disk")" = "sys pass" ] || fail "a refused enable changed something"
note "a passphrase the disk does not have: status 1, nothing changed"

# Enabled: the lock's picture takes its password, typed in lower case.
start_in_terminal "env TGW_ROOT='$root' TGW_PROGRAM='$program' TGW_HELPERS='$helpers' PATH='$disk/bin:$PATH' sh '$tool_file' enable root_crypt"
wait_for_screen "already has:"
type_line "sys pass"
wait_for_screen "Enter Password:"
type_line gate42
[ "$(wait_for_status)" = 0 ] || { screen_text >&2; fail "enable did not end with 0"; }
[ "$(fake_slots "$disk")" = "$(printf 'GATE42\nsys pass')" ] || fail "the slots after enable: $(fake_slots "$disk")"
grep -qxF "root_crypt UUID=1234-abcd none luks,discard,keyscript=$helpers/disk-keyscript" "$root/etc/crypttab" ||
  fail "crypttab after enable: $(cat "$root/etc/crypttab")"
[ "$(grep -v root_crypt "$root/etc/crypttab")" = "$(grep -v root_crypt "$scratch/crypttab.before")" ] ||
  fail "enable changed crypttab's other lines"
cmp -s "$root/etc/initramfs-tools/hooks/tgwguard" "$3" || fail "the hook is not in place"
[ "$(cat "$root/etc/initramfs-tools/conf.d/tgwguard")" = UMASK=0077 ] || fail "the initramfs is not made root's alone"
[ "$(head -n 1 "$root/etc/tgwguard/disk")" = /dev/disk/by-uuid/1234-abcd ] || fail "the disk file: $(cat "$root/etc/tgwguard/disk")"
grep -q "update-initramfs -u -k all" "$disk/log" || fail "the initramfs was not rebuilt"
status=$(run_tool status)
echo "$status" | grep -q "^on: the lock is the unlock prompt of root_crypt (/dev/disk/by-uuid/1234-abcd)" || fail "status: $status"
echo "$status" | grep -q "^logins: one password per boot" || fail "status: $status"
note "enable: slot GATE42 added, crypttab's keyscript, hook, initramfs root's alone, rebuilt; status: $(echo "$status" | head -n 1)"
run_tool enable root_crypt 2>"$scratch/again" && fail "a second enable did not fail"
grep -q "already on" "$scratch/again" || fail "a second enable says: $(cat "$scratch/again")"

# Disabled: everything as before.
: >"$disk/log"
start_in_terminal "env TGW_ROOT='$root' TGW_PROGRAM='$program' TGW_HELPERS='$helpers' PATH='$disk/bin:$PATH' sh '$tool_file' disable"
wait_for_screen "Enter Password:"
type_line Gate42
[ "$(wait_for_status)" = 0 ] || { screen_text >&2; fail "disable did not end with 0"; }
cmp -s "$root/etc/crypttab" "$scratch/crypttab.before" || fail "disable left crypttab: $(cat "$root/etc/crypttab")"
[ "$(fake_slots "$disk")" = "sys pass" ] || fail "the slots after disable: $(fake_slots "$disk")"
[ -z "$(find "$root/etc/tgwguard" "$root/etc/initramfs-tools" -type f)" ] || fail "disable left files: $(find "$root/etc" -type f)"
grep -q "update-initramfs -u -k all" "$disk/log" || fail "disable did not rebuild the initramfs"
[ "$(run_tool status)" = "off: the system's own prompt unlocks the disks" ] || fail "status after disable: $(run_tool status)"
note "disable: the slot gone, crypttab byte for byte as before, no file left, rebuilt"

# Both passwords, on purpose.
start_in_terminal "env TGW_ROOT='$root' TGW_PROGRAM='$program' TGW_HELPERS='$helpers' PATH='$disk/bin:$PATH' sh '$tool_file' enable --ask-at-logins root_crypt"
wait_for_screen "already has:"
type_line "sys pass"
wait_for_screen "Enter Password:"
type_line Gate42
[ "$(wait_for_status)" = 0 ] || fail "enable --ask-at-logins did not end with 0"
[ -e "$root/etc/tgwguard/ask-at-logins" ] || fail "enable --ask-at-logins kept no setting"
run_tool status | grep -q "^logins: the logins' lock asks again" || fail "status: $(run_tool status)"
note "enable --ask-at-logins: the logins' lock asks again, as status tells"
echo PASS
