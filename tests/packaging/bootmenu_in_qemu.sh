#!/bin/sh
# The boot menu closed by tgwguard-bootmenu, on a guest that boots through GRUB
# from its own disk: a small Debian system made with debootstrap, with grub-pc,
# the package installed, its password set and the lock on tty1, in a partitioned
# disk image (the file system placed at its partition's offset, the partition
# table written here). Judged from qemu's own screen dumps of the VGA display,
# read cell by cell with a chart of the VGA card's glyphs and colours that the
# guest draws at its first boot. The boots, each from the disk as the last one
# left it:
#
#   setup   the kernel started by qemu, a test-only init: grub-install and
#           update-grub for real; tgwguard-bootmenu refuses (not started by GRUB)
#           and changes nothing; the chart is drawn on tty8 and dumped
#   close   through GRUB's open menu, whose editor opens for anyone: the files as
#           they are are kept aside, then tgwguard-bootmenu close with the
#           password typed twice on the serial line (never shown), and its status
#   keys    the closed menu: `e` and `c` ask for the user and password, a wrong
#           password gives neither the editor nor the command line (so none of
#           the kernel command line's edits can be made); the advanced options
#           open with no key, their recovery entry asks; the owner's password
#           opens the editor of their normal entry; there
#           systemd.unit=rescue.target is added and booted, as the manual's
#           recovery says: with root's account locked (a debootstrap system's,
#           as Debian's installer leaves it without a root password) what
#           rescue mode shows and what follows Enter are recorded (on Debian
#           12: the boot goes on into the lock)
#   locked  the closed menu, no key at all: the default entry boots into the lock,
#           its picture cell for cell; then tgwguard-bootmenu open gives back
#           every file kept aside before the close exactly (contents and modes)
#
#   tests/packaging/bootmenu_in_qemu.sh BUILD_DIR [WORK_DIR]
#
# BUILD_DIR is a build with its tests (console_check is built there). Runs as
# root; installs qemu-system-x86, debootstrap and e2fsprogs where missing, and
# fetches the guest's packages from this machine's Debian mirror (TGW_MIRROR
# overrides it); the guest is of the release TGW_GUEST_RELEASE names, by default
# this machine's own (guest_system.sh). The base system is kept in WORK_DIR (default
# BUILD_DIR/bootmenu-test) for the next run, the screen dumps of every check in
# WORK_DIR/screens; the guest and its disk go when it ends.
set -eu
build=$(cd "$1" && pwd)
work=${2:-$build/bootmenu-test}
mkdir -p "$work" && work=$(cd "$work" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
. "$here/guest_system.sh"
. "$here/bootmenu_guest.sh"
. "$here/bootmenu_boot.sh"
. "$here/guest_checks.sh"
trap stop_test EXIT
check="$build/tests/packaging/console_check"
password=Gate42
menu_user=owner
menu_password=Menu-key-73
wrong_password=Menu-key-37
started=$(date +%s)

[ "$(id -u)" = 0 ] || fail "run as root (debootstrap, chroot and mkfs need it)"
[ -x "$check" ] || fail "build console_check first (cmake --build $build --target console_check)"
need_tools qemu-system-x86_64:qemu-system-x86 debootstrap:debootstrap mkfs.ext4:e2fsprogs
choose_guest_release
note "a guest of Debian $guest_release ($guest_codename)"
rm -rf "$work/screens" && mkdir -p "$work/screens"

make_bootmenu_guest

# --- setup: GRUB installed from a boot of the guest's own kernel -----------------
boot_guest setup -kernel "$work/vmlinuz" -initrd "$work/initrd.img" \
  -append "'root=/dev/vda1 rw console=ttyS0 panic=1 init=/usr/local/sbin/bootmenu-test-setup'"
wait_serial "setup: close ended"
grep -qaF "setup: GRUB installed" "$work/serial-setup.log" || fail "grub-install or update-grub failed in the guest"
grep -qaF "setup: close ended 2" "$work/serial-setup.log" || fail "the tool did not refuse a kernel started by qemu with status 2"
grep -qaF "does not boot through GRUB: the running kernel was not started by GRUB" "$work/serial-setup.log" ||
  fail "the tool did not say why it refused"
wait_serial "setup: chart shown"
grep -qaF "setup: nothing changed" "$work/serial-setup.log" || fail "the refusal changed GRUB's files"
note "GRUB installed on the disk; the tool refused a kernel that GRUB did not start, nothing changed"
deadline=$(($(date +%s) + 60))
until dump_screen chart "$work/screens/setup-chart.ppm" 2>/dev/null; do
  [ "$(date +%s)" -lt "$deadline" ] || fail "the chart was never read: $(cat "$work/screens/setup-chart.txt")"
  sleep 0.5
done
mv "$work/screens/setup-chart.ppm" "$chart"
tmux -L "$tmux_socket" send-keys -t lock Enter
wait_serial "setup: done"
end_of_boot
note "the chart of the VGA card's glyphs is read"

# --- close: through GRUB's open menu ----------------------------------------------
boot_guest close
wait_screen menu-open "GNU GRUB" 300
# As Debian leaves it, the menu's editor opens for anyone.
monitor "sendkey e"
wait_screen editor-open "Minimum Emacs-like screen editing" 60
grep -qF "Enter username:" "$work/screens/close-editor-open.txt" && fail "the open menu asked for a user"
note "the open menu's editor opens without a password"
monitor "sendkey esc"
wait_screen menu-again "Use the" 60
monitor "sendkey ret"
wait_serial "guest#"
run_in_guest "bootmenu-test-files keep"
[ "$ran" = 0 ] || fail "the boot configuration could not be kept aside"
send_command "tgwguard-bootmenu close"
wait_serial "Boot menu password:"
tmux -L "$tmux_socket" send-keys -t lock -l -- "$menu_password"
tmux -L "$tmux_socket" send-keys -t lock Enter
wait_serial "Boot menu password again:"
tmux -L "$tmux_socket" send-keys -t lock -l -- "$menu_password"
tmux -L "$tmux_socket" send-keys -t lock Enter
wait_ran
[ "$ran" = 0 ] || fail "tgwguard-bootmenu close failed (see $work/serial-close.log)"
grep -qaF -- "$menu_password" "$work/serial-close.log" && fail "the boot-menu password was shown"
run_in_guest "tgwguard-bootmenu status"
[ "$ran" = 0 ] && grep -qaF "closed: boot-menu user $menu_user" "$work/serial-close.log" ||
  fail "the status of the closed menu is not closed"
run_in_guest "stat -c 'mode %a' /boot/grub/grub.cfg"
grep -qa "mode 600" "$work/serial-close.log" || fail "grub.cfg with the verifier is readable by others"
tmux -L "$tmux_socket" send-keys -t lock -l -- "poweroff"
tmux -L "$tmux_socket" send-keys -t lock Enter
end_of_boot
note "closed through the serial line, the password never shown; status: closed"

# --- keys: the closed menu -------------------------------------------------------
boot_guest keys
wait_screen menu "GNU GRUB" 300
monitor "sendkey e"
log_in_at_menu edit "$wrong_password"
menu_again edit-denied "a wrong password at e"
note "e asks for the user and password; a wrong one gives no editor, the menu comes back"
monitor "sendkey c"
log_in_at_menu command "$wrong_password"
menu_again command-denied "a wrong password at c"
note "c asks for the user and password; a wrong one gives no command line"
# The advanced options open with no key (their normal entries boot so); their
# recovery entry asks, and a wrong password boots nothing.
monitor "sendkey down"
monitor "sendkey ret"
wait_screen submenu "(recovery mode)" 60
grep -qF "Enter username:" "$work/screens/keys-submenu.txt" && fail "the advanced options asked for the user"
monitor "sendkey down"
monitor "sendkey ret"
log_in_at_menu recovery "$wrong_password"
deadline=$(($(date +%s) + 120))
until dump_screen recovery-denied && grep -qF "(recovery mode)" "$work/screens/keys-recovery-denied.txt" &&
    ! grep -qF "Enter password:" "$work/screens/keys-recovery-denied.txt"; do
  grep -qF "Loading Linux" "$work/screens/keys-recovery-denied.txt" && fail "a wrong password booted the recovery entry"
  [ "$(date +%s)" -lt "$deadline" ] || fail "the advanced options did not come back after a wrong password"
  sleep 0.5
done
note "the advanced options open with no key; their recovery entry asks, a wrong password boots nothing"
# Back on their kernel's normal entry, which the owner edits next.
grep -qF "│*Debian GNU/Linux, with Linux" "$work/screens/keys-recovery-denied.txt" ||
  fail "the advanced options came back with another entry highlighted"
monitor "sendkey e"
log_in_at_menu owner "$menu_password"
wait_screen editor "Minimum Emacs-like screen editing" 60
# Drawn as far as the kernel's line.
wait_screen editor "/boot/vmlinuz-" 60
note "the owner's password opens the editor"
# The cursor starts on the entry's first line (its first letter under the cursor):
# down to the kernel's line, counting wrapped rows (ending in a backslash) as one line
# with the next, to its end, and the manual's recovery added.
editor="$work/screens/keys-editor.txt"
first=$(grep -n "etparams '" "$editor" | head -n 1 | cut -d: -f1)
linux=$(grep -n "^[^a-z]*linux[[:space:]]" "$editor" | head -n 1 | cut -d: -f1)
[ -n "$first" ] && [ -n "$linux" ] || fail "no kernel line in the editor ($editor)"
wrapped=$(sed -n "${first},$((linux - 1))p" "$editor" | grep -c '\\│$' || true)
down=$((linux - first - wrapped))
while [ "$down" -gt 0 ]; do monitor "sendkey down"; down=$((down - 1)); done
monitor "sendkey end"
type_keys_qemu " systemd.unit=rescue.target"
# The editor wraps the kernel's line: its rows are joined where one ends in "\".
deadline=$(($(date +%s) + 60))
until dump_screen editor-rescue && sed -e ':a' -e '/\\│$/{N;s/\\│\n │//;ba' -e '}' \
    "$work/screens/keys-editor-rescue.txt" | grep -qF " quiet nomodeset systemd.unit=rescue.target"; do
  [ "$(date +%s)" -lt "$deadline" ] || fail "the kernel's line was not edited ($work/screens/keys-editor-rescue.txt)"
  sleep 0.5
done
monitor "sendkey ctrl-x"
deadline=$(($(date +%s) + 600))
until dump_screen rescue && grep -qiF "root account is locked" "$work/screens/keys-rescue.txt" ||
    grep -qF "Enter Password:" "$work/screens/keys-rescue.txt"; do
  [ "$(date +%s)" -lt "$deadline" ] && still_running || fail "rescue mode showed nothing known ($work/screens/keys-rescue.txt)"
  sleep 1
done
rescue_said=$(grep -v '^ *$' "$work/screens/keys-rescue.txt" | tail -n 4 | tr -s ' ' | tr '\n' '/')
note "rescue mode with root's account locked: $rescue_said"
monitor "sendkey ret"
# What follows is recorded, not required: the lock, or whatever the boot shows.
deadline=$(($(date +%s) + 300))
until dump_screen after-rescue && grep -qF "Enter Password:" "$work/screens/keys-after-rescue.txt"; do
  [ "$(date +%s)" -lt "$deadline" ] && still_running || break
  sleep 1
done
if grep -qF "Enter Password:" "$work/screens/keys-after-rescue.txt"; then
  note "after Enter the boot went on into the lock: $("$check" seen first "$chart" "$work/screens/keys-after-rescue.ppm" | tail -n 1)"
  wait_serial "guest#"
  tmux -L "$tmux_socket" send-keys -t lock -l -- "poweroff"
  tmux -L "$tmux_socket" send-keys -t lock Enter
else
  note "after Enter the screen shows: $(grep -v '^ *$' "$work/screens/keys-after-rescue.txt" | tail -n 3 | tr -s ' ' | tr '\n' '/')"
  monitor quit
fi
end_of_boot

# --- locked: no key at all, then the open form ---------------------------------------
boot_guest locked
wait_screen menu "will be executed automatically" 300
note "the closed menu counts down to its default entry"
deadline=$(($(date +%s) + 900))
until dump_screen lock && "$check" seen first "$chart" "$work/screens/locked-lock.ppm" >"$work/screens/locked-seen.txt"; do
  grep -qF "Enter username:" "$work/screens/locked-lock.txt" && fail "the default entry asked for the boot-menu user"
  [ "$(date +%s)" -lt "$deadline" ] && still_running ||
    { tail -n 5 "$work/screens/locked-seen.txt" >&2; fail "the default entry did not boot into the lock"; }
  sleep 1
done
note "with no key the default entry booted into the lock: $(tail -n 1 "$work/screens/locked-seen.txt")"
wait_serial "guest#"
run_in_guest "tgwguard-bootmenu open"
[ "$ran" = 0 ] || fail "tgwguard-bootmenu open failed (see $work/serial-locked.log)"
run_in_guest "bootmenu-test-files compare"
[ "$ran" = 0 ] && grep -qaF "files: all equal" "$work/serial-locked.log" ||
  fail "the open menu's files differ from those before the close (see $work/serial-locked.log)"
run_in_guest "tgwguard-bootmenu status"
[ "$ran" = 1 ] || fail "the status of the opened menu is not open"
tmux -L "$tmux_socket" send-keys -t lock -l -- "poweroff"
tmux -L "$tmux_socket" send-keys -t lock Enter
end_of_boot
note "open gave back every file of the boot configuration exactly"
echo "boot menu in qemu: passed in $(($(date +%s) - started))s (disk: $(du -sh "$work" | cut -f1) in $work)"
