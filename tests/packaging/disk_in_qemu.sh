#!/bin/sh
# The lock as the unlock prompt of an encrypted root, at boot: a Debian system made
# with debootstrap, with cryptsetup-initramfs and the package, is put on a LUKS
# volume inside a boot of the guest's own kernel and initramfs (this machine has
# no device-mapper): a builder run as the initramfs's first program formats the
# volume with `cryptsetup luksFormat`, copies the system into it, and runs
# `tgwguard-disk enable` there on the serial line, where the test types the
# disk's passphrase and, on the lock's picture, the lock's password. Then the
# guest boots from the volume in VGA text mode and is judged from qemu's screen
# dumps, each cell read as a glyph in its colours with a chart the initramfs draws
# on tty8 in the VGA card's own font (console_seen.sh), and from tty1's contents
# as a test-only probe in the initramfs and in the booted system sends them over
# the second serial port (disk_probe.sh). The disks are made by disk_guest.sh,
# the checks are in disk_checks.sh. The boots:
#
#   unlock   the lock's picture in the initramfs; a wrong entry, then the right
#            one opens the disk and the boot goes on to the logins, which the
#            logins' lock does not hold again (one password per boot)
#   halt     four wrong entries: the halt screen and the siren in the initramfs;
#            Enter pressed for two minutes after it gives no shell
#   break    `break` on the kernel's line: the initramfs's shell comes, with the
#            volume closed and no mapping of it
#   reset    `tgwguard /RESET` in the booted system, typed on tty9: the lock's old
#            password no longer opens the volume, the new one does; the next boot
#            refuses the old and opens with the new
#   undo     `tgwguard-disk disable` typed on tty9: the next boot asks with the
#            system's own prompt, and the logins' lock asks after it
#
# and framebuffer, serial and serial-last, the initramfs's prompt on other
# consoles (disk_consoles_in_qemu.sh). reset and undo change the guest's disks
# for the boots after them. The guest's keyboard is German, and so is every key
# typed at its VGA console: the lock's password holds characters that a US
# keymap gives from other keys.
#
#   tests/packaging/disk_in_qemu.sh BUILD_DIR [WORK_DIR] [BOOT...]
#
# BUILD_DIR is a build with its tests (console_check, tgw_lock_picture_check).
# TGW_GUEST_RELEASE chooses the guest's Debian release as for the other QEMU
# tests. Runs as root; installs
# qemu-system-x86, debootstrap and e2fsprogs where missing and fetches the
# guest's packages from this machine's Debian mirror (TGW_MIRROR overrides it).
# The base system is kept in WORK_DIR (default BUILD_DIR/disk-test); the guest's
# disks go when it ends (TGW_DISK_KEEP=1 keeps them for the next run, in
# WORK_DIR/built), the screen dumps stay in WORK_DIR/screens.
set -eu
build=$(cd "$1" && pwd)
work=${2:-$build/disk-test}
mkdir -p "$work" && work=$(cd "$work" && pwd)
shift $(($# < 2 ? $# : 2))
boots=${*:-unlock framebuffer serial serial-last halt break reset undo}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
. "$here/guest_system.sh"
. "$here/console_seen.sh"
. "$here/guest_checks.sh"
. "$here/qemu_guest.sh"
. "$here/disk_probe.sh"
. "$here/disk_guest.sh"
. "$here/disk_checks.sh"
. "$here/disk_consoles_in_qemu.sh"
check="$build/tests/packaging/console_check"
picture_checker="$build/tests/packaging/tgw_lock_picture_check"
# The guest's keyboard is German (below): every key is typed where it has the character.
keyboard_layout=de
# The chart is drawn in the VGA card's own font, which the initramfs never changes.
chart_font=boot
# Typed on a German keyboard: z, - and ö are on other keys than a US keyboard's,
# so only the German keymap in the initramfs turns these keys into this password.
password=Gate-zö42
new_password=Fresh9
system_passphrase=Sys-pass-1
uuid=6f1c0d2e-4b5a-4c3d-9e8f-7a6b5c4d3e2f
accel=${TGW_ACCEL:-tcg}
started=$(date +%s)

[ "$(id -u)" = 0 ] || fail "run as root (debootstrap, chroot and mkfs need it)"
[ -x "$check" ] || fail "build console_check first (cmake --build $build --target console_check)"
[ -x "$picture_checker" ] || fail "build tgw_lock_picture_check first"
need_tools qemu-system-x86_64:qemu-system-x86 debootstrap:debootstrap mkfs.ext4:e2fsprogs debugfs:e2fsprogs
choose_guest_release
note "a guest of Debian $guest_release ($guest_codename)"

finish() {
  stop_guest
  rm -rf "$work/guest" "$work"/*.img "$work"/*.wav "$work"/pipe.* "$work/builder.cpio"
  cleanup
}
trap finish EXIT
mkdir -p "$work/screens"
rm -f "$work"/screens/*

make_guest_base "$work/base-$guest_codename" \
  systemd-sysv,udev,linux-image-amd64,libsodium23,libtinfo6,$guest_sound,kbd,console-setup-linux,cryptsetup,cryptsetup-initramfs,initramfs-tools,busybox,console-setup,keyboard-configuration

# The guest's disks, made once per run; with TGW_DISK_KEEP set they are kept in
# WORK_DIR/built and used again.
if [ -n "${TGW_DISK_KEEP:-}" ] && [ -e "$work/built/complete" ]; then
  note "using the disks kept in $work/built"
  cp --sparse=always "$work/built/root.img" "$work/built/boot.img" "$work/built/vmlinuz" "$work/built/initrd.img" "$work/"
  version=$(cat "$work/built/version")
else
  build_disks
  if [ -n "${TGW_DISK_KEEP:-}" ]; then
    mkdir -p "$work/built"
    cp --sparse=always "$work/root.img" "$work/boot.img" "$work/vmlinuz" "$work/initrd.img" "$work/built/"
    echo "$version" >"$work/built/version"
    : >"$work/built/complete"
  fi
fi

for boot in $boots; do
  case $boot in
    unlock)
      note "unlock: booting from the volume ($accel)"
      boot_guest unlock ""
      check_that "the lock's picture in the initramfs" picture_in_initramfs
      check_that "a wrong entry is refused" wrong_entry
      type_keys_qemu "$password"
      press_enter
      entered=$(date +%s)
      check_that "the right entry opens the disk and the boot goes on to the logins" boots_to_logins
      note "unlock: Enter to logins in $(($(date +%s) - entered)) s"
      ask timing && note "unlock: from the lock's end to the volume's mapping: $(cat "$work/answer")"
      ask "opens $(compared "$password")" && note "unlock: the lock's key slot alone: $(cat "$work/answer")"
      end_guest
      ;;
    halt)
      note "halt: four wrong entries ($accel)"
      boot_guest halt ""
      check_that "the lock's picture in the initramfs" picture_in_initramfs
      for n in 1 2 3; do check_that "wrong entry $n refused" wrong_entry; done
      type_keys_qemu wrong
      press_enter
      check_that "the halt screen" seen_is halt halt
      check_that "Enter for two minutes gives no shell" enter_held 120
      check_that "the halt screen after it" seen_is halt halt-after
      end_guest
      check_that "the siren" siren_in "$work/speaker-halt.wav"
      ;;
    break)
      note "break: the initramfs's shell on the kernel's line ($accel)"
      boot_guest break "break"
      check_that "the shell has the volume closed" volume_closed
      end_guest
      ;;
    reset)
      note "reset: /RESET in the booted system ($accel)"
      boot_guest reset ""
      unlock_to_logins "$password"
      check_that "/RESET on tty9 ends with 0" on_spare_console "env TERM=linux LC_CTYPE=C.UTF-8 tgwguard /RESET" \
        "OLD Password:" "$password" "NEW Password:" "$new_password" "Verify Password:" "$new_password"
      check_that "the old password no longer opens the volume" opens "$(compared "$password")" no
      check_that "the new password opens the volume" opens "$(compared "$new_password")" yes
      ask sync || true
      keeping=yes
      end_guest
      keep_disks
      boot=reset-after
      note "reset-after: the old password, then the new one ($accel)"
      boot_guest reset-after ""
      check_that "the lock's picture in the initramfs" picture_in_initramfs
      check_that "the old password is refused" refused_entry "$password"
      type_keys_qemu "$new_password"
      press_enter
      check_that "the new password opens the disk, to the logins" boots_to_logins
      end_guest
      ;;
    undo)
      note "undo: tgwguard-disk disable in the booted system ($accel)"
      boot_guest undo ""
      unlock_to_logins "$new_password"
      check_that "tgwguard-disk disable on tty9 ends with 0" on_spare_console "env TERM=linux LC_CTYPE=C.UTF-8 tgwguard-disk disable" \
        "Enter Password:" "$new_password"
      check_that "the lock's slot is gone" opens "$(compared "$new_password")" no
      ask sync || true
      keeping=yes
      end_guest
      keep_disks
      boot=undo-after
      boot_guest undo-after ""
      check_that "the system's own prompt asks in the initramfs" screen_shows "Please unlock disk root_crypt" 900
      type_keys_qemu "$system_passphrase"
      press_enter
      check_that "then the logins' lock asks on tty1" logins_lock_asks
      end_guest
      ;;
    framebuffer) framebuffer_boot ;;
    serial) serial_boot serial "console=ttyS0" ;;
    serial-last) serial_boot serial-last "console=tty0 console=ttyS0" ;;
    *) fail "no boot $boot" ;;
  esac
done

echo "$results" | sed '/^$/d'
note "done in $(($(date +%s) - started)) s"
! echo "$results" | grep -q '^FAIL'
