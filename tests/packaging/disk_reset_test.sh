#!/bin/sh
# /RESET where the lock opens an encrypted disk at boot: the record and the disk's
# key slot change together, against stand-ins of cryptsetup and update-initramfs
# (fake_disk_tools.sh). A change that ends well leaves the new password's slot
# alone, holding the bytes the verifier compares (letters upper-cased, a typed "ß"
# as its code page 437 byte), and the boot's copy with the new record. A tool that
# fails at any step ends with status 3, a message naming the step, and everything
# as before: the old record, the old boot copy, the old slot alone. A kill of the
# lock at each step leaves the record and the boot's copy each holding a password
# that one of the disk's slots holds.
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

# A fresh program with the old password, its boot copy and a disk with its slot.
fresh() {
  rm -rf "$disk" "$program"
  cp "$1" "$program"
  set_password "$program" "$old"
  make_fake_disk_tools "$disk" "$program"
  printf '%s' "$old_key" >"$disk/slots/0"
  cp "$program" "$disk/boot-copy"
  echo "$disk/device" >"$disk/disk-file"
  old_record=$(record_of "$program")
}

# Runs /RESET from the old password to the new one with the tools' settings given;
# wait_for_status tells how it ended.
reset_with() {
  start_in_terminal "env $* TGWGUARD_DISK_FILE='$disk/disk-file' PATH='$disk/bin:$PATH' '$program' /RESET"
  wait_for_screen "OLD Password:"
  type_line "$old"
  wait_for_screen "NEW Password:"
  type_line "$new"
  wait_for_screen "Verify Password:"
  type_line "$new"
}

# The key of the password a copy of the program holds, by its record: the old one,
# or another that only this /RESET can have written (each setting draws a new salt).
key_of_record() {
  if [ "$(record_of "$1")" = "$old_record" ]; then echo "$old_key"; else echo "$new_key"; fi
}

has_slot() {
  fake_slots "$disk" | grep -qxF -- "$1"
}

# The password change that ends well, first: its record is the new one.
fresh "$1"
reset_with
status=$(wait_for_status)
[ "$status" = 0 ] || { screen_text >&2; fail "/RESET with the disk ended with $status"; }
new_record=$(record_of "$program")
[ "$new_record" != "$old_record" ] || fail "/RESET left the record as it was"
[ "$(fake_slots "$disk")" = "$new_key" ] || fail "the disk's slots after /RESET: $(fake_slots "$disk" | od -c)"
[ "$(record_of "$disk/boot-copy")" = "$new_record" ] || fail "the boot copy was not brought up to date"
grep -q "update-initramfs -u -k all" "$disk/log" || fail "update-initramfs was not run for every kernel"
note "/RESET: the new slot alone, holding $(printf %s "$new_key" | od -An -tx1), and the boot copy up to date"

# Without a disk file the program changes the record only, as it always did.
rm -f "$disk/disk-file"
start_in_terminal "env TGWGUARD_DISK_FILE='$disk/disk-file' PATH='$disk/bin:$PATH' '$program' /RESET"
wait_for_screen "OLD Password:"; type_line "$new"
wait_for_screen "NEW Password:"; type_line "$old"
wait_for_screen "Verify Password:"; type_line "$old"
[ "$(wait_for_status)" = 0 ] || fail "/RESET without a guarded disk"
[ "$(grep -c . "$disk/log")" = 3 ] || fail "/RESET without a guarded disk ran the disk's tools: $(cat "$disk/log")"
note "/RESET without a guarded disk: the record alone changes"

for step in add refresh remove-once; do
  fresh "$1"
  reset_with FAKE_FAIL=$step
  status=$(wait_for_status)
  [ "$status" = 3 ] || { screen_text >&2; fail "a failed $step ended /RESET with $status, not 3"; }
  # The message's long path wraps over lines of the screen.
  screen_text | tr -d '\n' | grep -q "Error. Could not .*$disk/device: " || { screen_text >&2; fail "no message for the failed $step"; }
  screen_text | tr -d '\n' | grep -qF "Nothing was changed: the old password still opens the disk and the lock." ||
    { screen_text >&2; fail "the failed $step does not say the old password still works"; }
  [ "$(record_of "$program")" = "$old_record" ] || fail "a failed $step left the new record"
  [ "$(record_of "$disk/boot-copy")" = "$old_record" ] || fail "a failed $step left the new boot copy"
  [ "$(fake_slots "$disk")" = "$old_key" ] || fail "a failed $step left the slots: $(fake_slots "$disk")"
  note "a failed $step: status 3, $(screen_text | grep -o 'Could not [^:]*' | head -n 1 | cut -c1-40)..., all as before"
done

# A removal that keeps failing leaves the new slot beside the old one, and says so.
fresh "$1"
reset_with FAKE_FAIL=remove
[ "$(wait_for_status)" = 3 ] || fail "a removal that keeps failing did not end with 3"
screen_text | tr -d '\n' | grep -qF "The old password still opens the disk and the lock; the new one opens the disk too." ||
  { screen_text >&2; fail "the slot left over is not told"; }
[ "$(record_of "$program")" = "$old_record" ] || fail "a removal that keeps failing left the new record"
has_slot "$old_key" || fail "a removal that keeps failing took the old slot"
note "a removal that keeps failing: the old password still works for both, the new slot left is told"

for step in before-add after-add before-refresh after-refresh before-remove after-remove; do
  fresh "$1"
  reset_with FAKE_KILL=$step
  status=$(wait_for_status)
  [ "$status" = 137 ] || { cat "$disk/log" >&2; fail "the kill $step did not end the lock ($status)"; }
  record=$(key_of_record "$program")
  boot=$(key_of_record "$disk/boot-copy")
  has_slot "$record" || fail "killed $step: the record's password has no slot ($(fake_slots "$disk"))"
  has_slot "$boot" || fail "killed $step: the boot copy's password has no slot ($(fake_slots "$disk"))"
  note "killed $step: the record's and the boot copy's passwords both open the disk"
done
echo "PASS"
