#!/bin/sh
# The initramfs's key script, run in a terminal of its own standing in for the boot
# console, with the real program and stand-ins of cryptsetup and the system's own
# prompt (askpass): a wrong entry, then the right one, whose compared bytes alone
# go to standard output (the pipe into cryptsetup: the lock writes them to a pipe only), with the console's kernel
# messages and SysRq keys held back while the lock shows and given back after it,
# and the mark that spares the logins' lock a second password; the kernel's other
# console told where the password is asked. A disk that refused
# the lock's entry, a missing disk and an unreadable header are told in one line,
# and the system's own prompt asks instead, then and on every later try.
#   disk_keyscript_test.sh PROGRAM KEYSCRIPT
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
. "$here/fake_disk_tools.sh"
[ $# -eq 2 ] || { echo "usage: $0 PROGRAM KEYSCRIPT" >&2; exit 64; }

program="$scratch/tgwguard"
disk="$scratch/disk"
run="$scratch/run"
cp "$1" "$program"
set_password "$program" Gate42
make_fake_disk_tools "$disk" "$program"
: >"$disk/device"
cat >"$disk/bin/askpass" <<'ASK'
#!/bin/sh
echo "askpass: $1" >/dev/tty
printf 'system passphrase'
ASK
chmod +x "$disk/bin/askpass"
echo "4	4	1	7" >"$scratch/printk"
echo 438 >"$scratch/sysrq"

keyscript_file=$2
# The kernel's consoles as the test gives them: a serial line, then the one in
# front, the primary (the terminal below stands in for it); the serial line is
# a file that takes what is written to it.
echo "ttyS0 tty0" >"$scratch/active"
mkdir -p "$scratch/dev"
: >"$scratch/dev/ttyS0"

start_in_terminal "env TGW_DISK_PROGRAM='$program' TGW_STATE_DIR='$run' TGW_ASKPASS='$disk/bin/askpass' TGW_PRINTK='$scratch/printk' TGW_SYSRQ='$scratch/sysrq' TGW_SETSID=setsid TGW_ACTIVE_CONSOLES='$scratch/active' TGW_DEVICES='$scratch/dev' PATH='$disk/bin:$PATH' CRYPTTAB_NAME=root_crypt CRYPTTAB_SOURCE='$disk/device' CRYPTTAB_TRIED=0 sh -c 'TGW_CONSOLE=\$(tty) sh $keyscript_file | cat >$scratch/out'"
wait_for_screen "Enter Password:"
i=0
until grep -q "^tgwguard: the password of root_crypt is asked on pts/[0-9]*\.$(printf '\r')\$" "$scratch/dev/ttyS0"; do
  i=$((i + 1))
  [ $i -lt 600 ] || fail "the other console was not told where the password is asked: $(od -c "$scratch/dev/ttyS0")"
  sleep 0.1
done
note "the other console told: $(tr -d '\r' <"$scratch/dev/ttyS0" | grep tgwguard)"
[ "$(cat "$scratch/printk")" = 1 ] && [ "$(cat "$scratch/sysrq")" = 0 ] ||
  fail "while the lock shows: printk $(cat "$scratch/printk"), sysrq $(cat "$scratch/sysrq")"
type_line wrong
wait_for_screen "[░░░░░░░░░░░░░░░]"
type_line gate42
[ "$(wait_for_status)" = 0 ] || { screen_text >&2; fail "the key script did not end with 0"; }
[ "$(od -An -c "$scratch/out" | tr -d ' \n')" = GATE42 ] || fail "the key script wrote: $(od -An -c "$scratch/out")"
[ -e "$run/disk-passed.root_crypt" ] || fail "no mark for the logins' lock"
[ "$(cat "$scratch/printk")" = 4 ] && [ "$(cat "$scratch/sysrq")" = 438 ] ||
  fail "after the lock: printk $(cat "$scratch/printk"), sysrq $(cat "$scratch/sysrq")"
note "a wrong entry, then the right one: GATE42 alone on the output, the console's settings given back, the mark made"

# The lock hands the bytes on to a pipe only, never to a file (or a terminal).
start_in_terminal "TGWGUARD_KEY_FD=3 '$program' 3>'$scratch/key-file'"
wait_for_screen "Enter Password:"
type_line Gate42
[ "$(wait_for_status)" = 0 ] || fail "the lock with a file for its key did not end with 0"
[ ! -s "$scratch/key-file" ] || fail "the lock wrote its key into a file"
note "a file named as the key's descriptor gets nothing"

# The disk refused it: the next try is the system's prompt, told in one line.
start_in_terminal "env TGW_DISK_PROGRAM='$program' TGW_STATE_DIR='$run' TGW_ASKPASS='$disk/bin/askpass' TGW_PRINTK='$scratch/printk' TGW_SYSRQ='$scratch/sysrq' TGW_SETSID=setsid TGW_ACTIVE_CONSOLES='$scratch/active' TGW_DEVICES='$scratch/dev' PATH='$disk/bin:$PATH' CRYPTTAB_NAME=root_crypt CRYPTTAB_SOURCE='$disk/device' CRYPTTAB_TRIED=1 sh -c 'TGW_CONSOLE=\$(tty) sh $keyscript_file | cat >$scratch/out'"
[ "$(wait_for_status)" = 0 ] || fail "the fallback did not end with 0"
[ "$(cat "$scratch/out")" = "system passphrase" ] || fail "the fallback wrote: $(cat "$scratch/out")"
[ ! -e "$run/disk-passed.root_crypt" ] || fail "the mark stayed after the disk refused the lock's entry"
[ -e "$run/disk-fallback.root_crypt" ] || fail "the fallback is not remembered"
screen_text | grep -qx "tgwguard: root_crypt refused the lock's password; the system's prompt asks." ||
  { screen_text >&2; fail "the refusal is not told"; }
note "the disk refused the lock's entry: the system's own prompt, the mark gone"

for case in missing damaged; do
  rm -rf "$run"
  source="$disk/device"
  [ $case = missing ] && source="$disk/no-such-device"
  [ $case = damaged ] && mv "$disk/slots" "$disk/slots.kept"
  start_in_terminal "env TGW_DISK_PROGRAM='$program' TGW_STATE_DIR='$run' TGW_ASKPASS='$disk/bin/askpass' TGW_PRINTK='$scratch/printk' TGW_SYSRQ='$scratch/sysrq' TGW_SETSID=setsid TGW_ACTIVE_CONSOLES='$scratch/active' TGW_DEVICES='$scratch/dev' PATH='$disk/bin:$PATH' CRYPTTAB_NAME=root_crypt CRYPTTAB_SOURCE='$source' CRYPTTAB_TRIED=0 sh -c 'TGW_CONSOLE=\$(tty) sh $keyscript_file | cat >$scratch/out'"
  [ "$(wait_for_status)" = 0 ] || fail "the $case disk: the key script did not end with 0"
  [ "$(cat "$scratch/out")" = "system passphrase" ] || fail "the $case disk: the key script wrote: $(cat "$scratch/out")"
  [ $case = damaged ] && mv "$disk/slots.kept" "$disk/slots"
  told=$(screen_text | grep "^tgwguard: ") || { screen_text >&2; fail "the $case disk is not told"; }
  note "the $case disk: \"$told\", then the system's own prompt"
done
echo PASS
