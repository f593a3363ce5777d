# shellcheck shell=sh
# Sourced by disk_in_qemu.sh: the guest's disks (boot.img, root.img), its kernel
# and initramfs, made by build_disks in $work. The system, the package with its
# password and the probe (disk_probe.sh) go into a copy of the base; a builder
# run as the first program of the guest's own initramfs, in a boot of its own,
# formats the volume with `cryptsetup luksFormat`, copies the system into it and
# runs `tgwguard-disk enable` there on the serial line, where the test types
# the disk's passphrase and, on the lock's picture, the lock's password.

build_disks() {
note "installing the package into a copy of the guest and setting the password"
install_guest "$build" "$work/base-$guest_codename" "$work/guest" "$password"
guest="$work/guest"
systemctl --root="$guest" --quiet enable tgwguard@tty1.service
echo tgwguard-guest >"$guest/etc/hostname"
printf '/dev/mapper/root_crypt / ext4 rw 0 1\n/dev/vda /boot ext4 rw 0 2\n' >"$guest/etc/fstab"
echo "root_crypt UUID=$uuid none luks,initramfs" >"$guest/etc/crypttab"
# A German keyboard, as console-setup sets it up: its keymap, made once, is the
# one the console loads at boot (and the one the lock's hook takes along).
sed -i 's/^XKBLAYOUT=.*/XKBLAYOUT="de"/' "$guest/etc/default/keyboard"
chroot "$guest" setupcon --save-only >"$work/setupcon.log" 2>&1 ||
  { cat "$work/setupcon.log" >&2; fail "setupcon in the guest"; }
ls "$guest"/etc/console-setup/cached_*.kmap.gz >/dev/null 2>&1 || fail "setupcon made no keymap"
cp "$guest/etc/crypttab" "$work/crypttab.before"
# The initramfs loads the graphics card's driver, as one made for a boot splash
# does: a boot without nomodeset has its frame buffer there already.
echo bochs >>"$guest/etc/initramfs-tools/modules"
add_disk_probe "$guest"

# The builder: formats the volume, copies the system into it and turns the lock's
# prompt on there, with the serial line as its terminal.
cat >"$guest/usr/local/sbin/disk-test-builder" <<BUILDER
#!/bin/sh
set -eu
exec </dev/ttyS0 >/dev/ttyS0 2>&1
stty sane 2>/dev/null; stty rows 25 cols 80
modprobe dm_crypt
# udev makes the disks' names by UUID, which crypttab uses; this chroot is the
# builder's whole system.
export SYSTEMD_IGNORE_CHROOT=1
/lib/systemd/systemd-udevd --daemon
printf '%s' '$system_passphrase' | cryptsetup luksFormat --batch-mode --type luks2 --uuid $uuid \
  --pbkdf pbkdf2 --pbkdf-force-iterations 1000 --key-file=- /dev/vdb
udevadm trigger
udevadm settle
printf '%s' '$system_passphrase' | cryptsetup open --key-file=- /dev/vdb root_crypt
mkfs.ext4 -q -F /dev/mapper/root_crypt
mkfs.ext4 -q -F /dev/vda
mkdir -p /target
mount /dev/mapper/root_crypt /target
mkdir -p /target/boot
mount /dev/vda /target/boot
tar -C / --one-file-system --exclude=./target -cf - . | tar -C /target -xpf -
for dir in dev proc sys run; do mount --bind /\$dir /target/\$dir; done
udevadm trigger
udevadm settle
ls -l /dev/disk/by-uuid
echo "builder: the system is on the volume"
status=0
chroot /target env TERM=xterm LC_CTYPE=C.UTF-8 setsid --ctty --wait tgwguard-disk enable root_crypt || status=\$?
# The tool led the line's session: its end hung the line up, which is opened again.
exec </dev/ttyS0 >/dev/ttyS0 2>&1
echo "builder: enabled \$status"
chroot /target tgwguard-disk status
# What the hook adds to the initramfs: its files, and the libraries only the lock needs.
chroot /target sh -c 'lsinitramfs -l /boot/initrd.img-*' | awk '
  /usr\/bin\/tgwguard$|disk-keyscript$|usr\/bin\/setsid$|terminfo\/[lx]\/(linux|xterm)$|C\.utf8\/|Uni2-VGA|pcspkr|libsodium|libasound|libtinfo|bin\/loadkeys$/ { bytes += \$5; files++ }
  END { print "builder: the hook adds " files " files, " bytes " bytes" }'
ls -l /target/boot/initrd.img-* | sed 's/^/builder: /'
for dir in run sys proc dev boot; do umount /target/\$dir; done
umount /target
cryptsetup close root_crypt
udevadm control --exit
sync
echo "builder: done"
BUILDER
chmod +x "$guest/usr/local/sbin/disk-test-builder"
mkdir -p "$work/builder-root"
cat >"$work/builder-root/disk-test-init" <<'INIT'
#!/bin/sh
mkdir -p /proc /sys /dev /seed
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for module in virtio_pci virtio_blk ext4; do modprobe "$module"; done
i=0
while [ ! -e /dev/vdc ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
mkdir -p /seed
mount /dev/vdc /seed
for dir in dev proc sys; do mount --bind /$dir /seed/$dir; done
mount -t tmpfs tmpfs /seed/run
chroot /seed /usr/local/sbin/disk-test-builder
echo "builder: ended $?" >/dev/ttyS0
sync
poweroff -f
INIT
chmod +x "$work/builder-root/disk-test-init"
(cd "$work/builder-root" && echo disk-test-init | "$work/base-$guest_codename/usr/bin/cpio" -o -H newc --quiet) >"$work/builder.cpio"
rm -rf "$work/builder-root"

kernel=$(ls "$guest"/boot/vmlinuz-* | head -n 1)
initrd=$(ls "$guest"/boot/initrd.img-* | head -n 1)
cp "$kernel" "$work/vmlinuz"
# The kernel takes an archive behind another only at an offset a multiple of 4.
{ cat "$initrd"; head -c $(((4 - $(stat -c %s "$initrd") % 4) % 4)) /dev/zero; cat "$work/builder.cpio"; } >"$work/builder-initrd.img"
note "making the seed disk"
truncate -s 2G "$work/seed.img"
mkfs.ext4 -q -F -d "$guest" "$work/seed.img"
rm -rf "$guest"
rm -f "$work/boot.img" "$work/root.img"
truncate -s 512M "$work/boot.img"
truncate -s 2G "$work/root.img"

# --- the builder's boot, on the serial line in a terminal of the test's own --------
note "builder: formatting the volume and turning the lock's prompt on inside a boot of the guest ($accel)"
start_in_terminal qemu-system-x86_64 -accel "$accel" -m 1536 -smp 2 -no-reboot -display none \
  -chardev stdio,id=line,signal=off -serial chardev:line \
  -kernel "$work/vmlinuz" -initrd "$work/builder-initrd.img" \
  -append "'rdinit=/disk-test-init console=ttyS0'" \
  -drive "file=$work/boot.img,format=raw,if=virtio" -drive "file=$work/root.img,format=raw,if=virtio" \
  -drive "file=$work/seed.img,format=raw,if=virtio" -device virtio-rng-pci
tmux -L "$tmux_socket" pipe-pane -t lock "cat >>'$work/builder.log'"
: >"$work/builder.log"
# Waits up to LIMIT seconds for the builder's serial line to show TEXT.
builder_shows() {
  deadline=$(($(date +%s) + $2))
  until grep -qF -- "$1" "$work/builder.log" || screen_text | grep -qF -- "$1"; do
    [ "$(date +%s)" -lt "$deadline" ] || { tail -n 30 "$work/builder.log" >&2; fail "builder: never showed: $1"; }
    still_running || { tail -n 30 "$work/builder.log" >&2; fail "builder: qemu ended before: $1"; }
    sleep 1
  done
}
builder_shows "A passphrase the disk" 1800
type_line "$system_passphrase"
builder_shows "Enter Password:" 600
type_line "$password"
builder_shows "builder: done" 2400
grep -q "builder: enabled 0" "$work/builder.log" || fail "builder: tgwguard-disk enable failed"
grep -q "^on: the lock is the unlock prompt of root_crypt" "$work/builder.log" ||
  { tail -n 20 "$work/builder.log" >&2; fail "builder: tgwguard-disk status does not say on"; }
wait_for_status >/dev/null
rm -f "$work/seed.img" "$work/builder-initrd.img"
version=${kernel##*/vmlinuz-}
debugfs -R "dump /initrd.img-$version $work/initrd.img" "$work/boot.img" 2>/dev/null
[ -s "$work/initrd.img" ] || fail "no initramfs on the boot disk"
note "builder: done after $(($(date +%s) - started)) s; initramfs $(stat -c %s "$work/initrd.img") bytes"

}
