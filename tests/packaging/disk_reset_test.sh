#!/bin/sh
# /RESET where the lock opens an encrypted disk at boot: the record and the disk's
# key slot change together, against stand-ins of cryptsetup and update-initramfs
# (fake_disk_tools.sh). The lock's slot is the one the disk file names, checked
# against the header with the old password, and the old slot goes by its number:
# a slot of the owner's holding the same bytes stays, on LUKS1 and LUKS2 headers.
# A change that ends well leaves the new password's slot (the lowest free one,
# holding the bytes the verifier compares: letters upper-cased, a typed "ß" as its
# code page 437 byte) named in the disk file, the owner's slots as they were, and
# the boot's copy with the new record; each step is told on the screen, the
# initramfs's rebuild while it runs, and nothing its tools write shows there. A
# disk file that names no slot of the lock's, or one the old password does not
# open, and a header with no free slot change nothing. A tool that fails at any
# step ends with status 3, a message naming the step, and everything as before.
# A kill of the lock at each step leaves the record and the boot's copy each
# holding a password that one of the disk's slots holds, the disk file naming
# the record's, so that the next /RESET goes well.
#   disk_reset_test.sh PROGRAM
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
. "$here/fake_disk_tools.sh"
[ $# -eq 1 ] || { echo "usage: $0 PROGRAM" >&2; exit 64; }

program="$scratch/tgwguard"
disk="$scratch/disk"
old=Old1
new=neuß
# What the slots hold for each: the compared bytes.
old_key=OLD1
new_key=$(printf 'NEU\341')
owner="sys pass"

# A fresh program with the old password, its boot copy and a disk:
# fresh PROGRAM SLOTS RECORD, SLOTS as "N=KEY,N=KEY", RECORD the disk file's
# third line ("-": none).
fresh() {
  rm -rf "$disk" "$program"
  cp "$1" "$program"
  set_password "$program" "$old"
  make_fake_disk_tools "$disk" "$program"
  echo "$2" | tr ',' '\n' | while IFS='=' read -r n key; do printf '%s' "$key" >"$disk/slots/$n"; done
  cp "$program" "$disk/boot-copy"
  printf '%s\nroot_crypt\n' "$disk/device" >"$disk/disk-file"
  [ "$3" = - ] || echo "$3" >>"$disk/disk-file"
  old_record=$(record_of "$program")
  before=$(fake_slot_map "$disk")
}

# Runs /RESET from one password to another with the tools' settings given;
# wait_for_status tells how it ended: reset_from FROM TO SETTINGS...
reset_from() {
  from=$1 to=$2
  shift 2
  start_in_terminal "env $* TGWGUARD_DISK_FILE='$disk/disk-file' PATH='$disk/bin:$PATH' '$program' /RESET"
  wait_for_screen "OLD Password:"
  type_line "$from"
  wait_for_screen "NEW Password:"
  type_line "$to"
  wait_for_screen "Verify Password:"
  type_line "$to"
}
reset_with() { reset_from "$old" "$new" "$@"; }

# The key of the password a copy of the program holds, by its record: the old one,
# or another that only this /RESET can have written (each setting draws a new salt).
key_of_record() {
  if [ "$(record_of "$1")" = "$old_record" ]; then echo "$old_key"; else echo "$new_key"; fi
}

has_slot() {
  fake_slots "$disk" | grep -qxF -- "$1"
}
recorded_slots() { sed -n 3p "$disk/disk-file"; }

# The changes that end well, on each header: its slots before, the disk file's
# slot, the header's version; then the slots after and the slot the disk file
# names. Where the owner has a slot with the lock's bytes, it stays.
while IFS=' ' read -r luks slots record after named; do
  fresh "$1" "$(echo "$slots" | tr '_' ' ')" "$record"
  reset_with FAKE_LUKS="$luks"
  status=$(wait_for_status)
  [ "$status" = 0 ] || { screen_text >&2; fail "/RESET on $slots ended with $status"; }
  new_record=$(record_of "$program")
  [ "$new_record" != "$old_record" ] || fail "/RESET left the record as it was"
  expected=$(echo "$after" | tr ',_' '\n ' | sed "s/NEW/$new_key/")
  [ "$(fake_slot_map "$disk")" = "$expected" ] ||
    fail "LUKS$luks $slots, the lock's $record: the slots after /RESET: $(fake_slot_map "$disk" | tr '\n' ,)"
  [ "$(recorded_slots)" = "$named" ] || fail "LUKS$luks $slots: the disk file names $(recorded_slots), not $named"
  [ "$(sed -n 1,2p "$disk/disk-file")" = "$(printf '%s\nroot_crypt' "$disk/device")" ] || fail "the disk file's other lines changed"
  [ "$(record_of "$disk/boot-copy")" = "$new_record" ] || fail "the boot copy was not brought up to date"
  grep -q "update-initramfs -u -k all" "$disk/log" || fail "update-initramfs was not run for every kernel"
  grep -q "^luksKillSlot --key-file=- $disk/device $record\$" "$disk/log" || fail "the old slot was not removed by its number: $(cat "$disk/log")"
  note "LUKS$luks, slots $slots, the lock's $record: after /RESET $after, the new slot $named named"
done <<'CASES'
2 0=sys_pass,1=OLD1 1 0=sys_pass,2=NEW 2
2 0=OLD1,1=OLD1 1 0=OLD1,2=NEW 2
2 1=OLD1,2=OLD1,3=sys_pass 2 0=NEW,1=OLD1,3=sys_pass 0
1 0=sys_pass,7=OLD1 7 0=sys_pass,1=NEW 1
1 0=OLD1,1=OLD1 0 1=OLD1,2=NEW 2
CASES

# What the screen tells while the initramfs is rebuilt, and after; nothing the
# tools wrote is there.
fresh "$1" "0=$owner,1=$old_key" 1
reset_with FAKE_HOLD=refresh
wait_for_screen "Rebuilding the initramfs, the boot's copy of the lock: a few minutes..."
screen_text | grep -qxF "Adding the new password's key slot to the disk... done." || { screen_text >&2; fail "the new slot's step is not told"; }
! screen_text | grep -qi "generating\|firmware" || { screen_text >&2; fail "update-initramfs wrote onto the lock's screen"; }
: >"$disk/go"
[ "$(wait_for_status)" = 0 ] || { screen_text >&2; fail "/RESET with the rebuild held ended badly"; }
screen_text | grep -qxF "It opens the disk at boot too." || { screen_text >&2; fail "the end does not say the disk opens with it"; }
note "the rebuild is told while it runs ($(screen_text | grep -c .) lines at the end, none of the tools')"

# Without a disk file the program changes the record only, as it always did.
rm -f "$disk/disk-file"
: >"$disk/log"
reset_from "$new" "$old"
[ "$(wait_for_status)" = 0 ] || fail "/RESET without a guarded disk"
[ ! -s "$disk/log" ] || fail "/RESET without a guarded disk ran the disk's tools: $(cat "$disk/log")"
note "/RESET without a guarded disk: the record alone changes"

# Refused before anything changes: the disk file names no slot, or one the old
# password does not open (the owner's, an empty one), or the header has none free.
while IFS=' ' read -r luks slots record says; do
  fresh "$1" "$(echo "$slots" | tr '_' ' ')" "$record"
  reset_with FAKE_LUKS="$luks"
  status=$(wait_for_status)
  [ "$status" = 3 ] || { screen_text >&2; fail "$slots, the disk file naming $record: /RESET ended with $status, not 3"; }
  screen_text | tr -d '\n' | grep -q "Error. Could not .*$disk/device: .*$(echo "$says" | tr '_' ' ')" ||
    { screen_text >&2; fail "no message for $slots, the disk file naming $record"; }
  screen_text | tr -d '\n' | grep -qF "Nothing was changed: the old password still opens the disk and the lock." ||
    { screen_text >&2; fail "$slots: it does not say the old password still works"; }
  [ "$(fake_slot_map "$disk")" = "$before" ] || fail "$slots, the disk file naming $record: the slots changed"
  [ "$(record_of "$program")" = "$old_record" ] || fail "$slots: the record changed"
  ! grep -qs "luksAddKey\|luksKillSlot\|update-initramfs" "$disk/log" || fail "$slots: tools ran: $(cat "$disk/log")"
  note "LUKS$luks $slots, the disk file naming $record: status 3, nothing changed"
done <<'CASES'
2 0=OLD1,1=OLD1 - names_no_key_slot
2 0=sys_pass,1=OLD1 0 does_not_open_with_the_old_password
2 0=sys_pass,1=OLD1 5 does_not_open_with_the_old_password
2 0=sys_pass,1=OLD1 1_x names_no_key_slot
2 0=sys_pass,1=OLD1 32 names_no_key_slot
1 0=a,1=b,2=c,3=d,4=e,5=f,6=g,7=OLD1 7 no_free_key_slot
CASES

# The message tells what the failed tool said, not what the steps undoing it said.
while IFS='|' read -r step says; do
  fresh "$1" "0=$owner,1=$old_key" 1
  reset_with FAKE_FAIL=$step
  status=$(wait_for_status)
  [ "$status" = 3 ] || { screen_text >&2; fail "a failed $step ended /RESET with $status, not 3"; }
  # The message's long path wraps over lines of the screen.
  screen_text | tr -d '\n' | grep -q "Error. Could not .*$disk/device: " || { screen_text >&2; fail "no message for the failed $step"; }
  screen_text | tr -d '\n' | grep -qF "$says" || { screen_text >&2; fail "the failed $step's message does not tell: $says"; }
  screen_text | tr -d '\n' | grep -qF "Nothing was changed: the old password still opens the disk and the lock." ||
    { screen_text >&2; fail "the failed $step does not say the old password still works"; }
  screen_text | grep -q "\.\.\. failed\.$" || { screen_text >&2; fail "the failed $step is not told on its step's line"; }
  [ "$(record_of "$program")" = "$old_record" ] || fail "a failed $step left the new record"
  [ "$(record_of "$disk/boot-copy")" = "$old_record" ] || fail "a failed $step left the new boot copy"
  [ "$(fake_slot_map "$disk")" = "$before" ] || fail "a failed $step left the slots: $(fake_slot_map "$disk")"
  [ "$(recorded_slots)" = 1 ] || fail "a failed $step left the disk file naming $(recorded_slots)"
  note "a failed $step: status 3, $(screen_text | grep -o 'Could not [^:]*' | head -n 1 | cut -c1-40)...: $says, all as before"
done <<'CASES'
add|is busy (fake).
refresh|E: mkinitramfs failure cpio (fake)
remove-once|Cannot write the header (fake).
CASES

# A removal that keeps failing leaves the new slot beside the old one, and says so.
fresh "$1" "0=$owner,1=$old_key" 1
reset_with FAKE_FAIL=remove
[ "$(wait_for_status)" = 3 ] || fail "a removal that keeps failing did not end with 3"
screen_text | tr -d '\n' | grep -qF "The old password still opens the disk and the lock; the new one opens the disk too." ||
  { screen_text >&2; fail "the slot left over is not told"; }
[ "$(record_of "$program")" = "$old_record" ] || fail "a removal that keeps failing left the new record"
has_slot "$old_key" && has_slot "$owner" || fail "a removal that keeps failing took the old slot"
note "a removal that keeps failing: the old password still works for both, the new slot left is told"

# Kills, the owner's slot holding the lock's old bytes: after each, the next
# /RESET, from the record's password, goes well and leaves the owner's slot.
for step in before-add after-add before-refresh after-refresh before-remove after-remove; do
  fresh "$1" "0=$old_key,1=$old_key" 1
  reset_with FAKE_KILL=$step
  status=$(wait_for_status)
  [ "$status" = 137 ] || { cat "$disk/log" >&2; fail "the kill $step did not end the lock ($status)"; }
  record=$(key_of_record "$program")
  boot=$(key_of_record "$disk/boot-copy")
  has_slot "$record" || fail "killed $step: the record's password has no slot ($(fake_slots "$disk"))"
  has_slot "$boot" || fail "killed $step: the boot copy's password has no slot ($(fake_slots "$disk"))"
  [ "$(cat "$disk/slots/0")" = "$old_key" ] || fail "killed $step: the owner's slot was taken"
  named=$(for n in $(recorded_slots); do [ ! -e "$disk/slots/$n" ] || { cat "$disk/slots/$n"; echo; }; done)
  echo "$named" | grep -qxF -- "$record" || fail "killed $step: the disk file names slots $(recorded_slots), none the record's"
  if [ "$record" = "$old_key" ]; then from=$old; else from=$new; fi
  reset_from "$from" Third3
  [ "$(wait_for_status)" = 0 ] || { screen_text >&2; fail "killed $step: the next /RESET ended badly"; }
  [ "$(cat "$disk/slots/0")" = "$old_key" ] || fail "killed $step: the next /RESET took the owner's slot"
  [ "$(cat "$disk/slots/$(recorded_slots)")" = THIRD3 ] || fail "killed $step: the next /RESET named $(recorded_slots)"
  note "killed $step: the record's and the boot copy's passwords open the disk, the disk file names the record's ($(recorded_slots)), the next /RESET goes well"
done
echo "PASS"
