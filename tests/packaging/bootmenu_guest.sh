# shellcheck shell=sh disable=SC2154
# Sourced by bootmenu_in_qemu.sh: makes the guest's partitioned disk in $work
# (disk.img, with vmlinuz and initrd.img beside it for the setup boot) from a
# debootstrap base of the chosen release kept there, with grub-pc, the package built from $build
# installed, the password $password set, the lock enabled on tty1, and the test's
# own pieces: the setup boot's init, a root shell on the serial line and the
# script that keeps and compares the boot configuration. $check is console_check.
make_bootmenu_guest() {
  make_guest_base "$work/base-$guest_codename" \
    systemd-sysv,udev,linux-image-amd64,libsodium23,libtinfo6,$guest_sound,grub-pc
  note "building the package, installing it into a copy of the guest and setting the password"
  guest="$work/guest"
  install_guest "$build" "$work/base-$guest_codename" "$guest" "$password"
  systemctl --root="$guest" --quiet enable tgwguard@tty1.service
  echo bootmenu-guest >"$guest/etc/hostname"
  echo "/dev/vda1 / ext4 rw 0 1" >"$guest/etc/fstab"
  # GRUB and the kernel on the VGA card's text mode, which the chart reads (no DRM
  # driver's frame buffer); long enough a countdown for a loaded machine to see the
  # menu before it ends.
  sed -i -e 's/^GRUB_CMDLINE_LINUX_DEFAULT=.*/GRUB_CMDLINE_LINUX_DEFAULT="quiet nomodeset"/' \
    -e 's/^GRUB_TIMEOUT=.*/GRUB_TIMEOUT=20/; s/^#\{0,1\}GRUB_TERMINAL=.*/GRUB_TERMINAL=console/' "$guest/etc/default/grub"
  grep -qx GRUB_TERMINAL=console "$guest/etc/default/grub" || echo GRUB_TERMINAL=console >>"$guest/etc/default/grub"

  share="$guest/usr/local/share/bootmenu-test"
  mkdir -p "$share"
  "$check" vcsa chart "$share/chart.vcsa"
  # The first boot's init: GRUB onto the disk, the tool's refusal, the chart.
  cat >"$guest/usr/local/sbin/bootmenu-test-setup" <<'SETUP'
#!/bin/sh
# Test only: init of the boot whose kernel qemu starts.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
mount -t proc proc /proc 2>/dev/null
mount -t sysfs sys /sys 2>/dev/null
mount -t devtmpfs dev /dev 2>/dev/null
mount -o remount,rw /
exec </dev/ttyS0 >/dev/ttyS0 2>&1
grub-install --target=i386-pc /dev/vda && update-grub && echo "setup: GRUB installed"
find /etc/grub.d /boot/grub/grub.cfg -printf '%p %m %s\n' | sort >/run/before-refusal
tgwguard-bootmenu close
echo "setup: close ended $?"
find /etc/grub.d /boot/grub/grub.cfg -printf '%p %m %s\n' | sort | cmp -s - /run/before-refusal &&
  echo "setup: nothing changed"
perl -e 'sysopen(my $t, "/dev/tty8", 2) or die; print $t "\e[?25l\e[H\e[2J"; ioctl($t, 0x5606, 8); ioctl($t, 0x5607, 8);'
cat /usr/local/share/bootmenu-test/chart.vcsa >/dev/vcsa8
echo "setup: chart shown"
read -r line
sync
mount -o remount,ro /
echo "setup: done"
echo o >/proc/sysrq-trigger
# init must not end while the power goes.
while :; do sleep 1; done
SETUP
  # The later boots' root shell on the serial line, for the test to type into.
  cat >"$guest/etc/systemd/system/bootmenu-test-shell.service" <<'UNIT'
[Unit]
Description=Boot menu test shell (test only)
After=local-fs.target
[Service]
ExecStart=/bin/bash --noprofile --norc -i
StandardInput=tty
StandardOutput=tty
TTYPath=/dev/ttyS0
TTYReset=yes
Environment=TERM=xterm PS1=guest#
[Install]
WantedBy=multi-user.target
UNIT
  # Everything the open form must give back, with modes and sizes, then compared.
  cat >"$guest/usr/local/sbin/bootmenu-test-files" <<'FILES'
#!/bin/sh
# keep: the boot configuration kept aside; compare: the live one against it.
cd / || exit 1
kept=/var/lib/bootmenu-test
list() { find etc/grub.d etc/default/grub boot/grub/grub.cfg -printf '%p %m %s\n' | sort; }
case $1 in
  keep) rm -rf "$kept" && mkdir "$kept" && list >"$kept/list" &&
        cp -a --parents etc/grub.d etc/default/grub boot/grub/grub.cfg "$kept/" ;;
  compare) list | diff "$kept/list" - && diff -r "$kept/etc/grub.d" etc/grub.d &&
           cmp "$kept/etc/default/grub" etc/default/grub &&
           cmp "$kept/boot/grub/grub.cfg" boot/grub/grub.cfg && echo "files: all equal" ;;
esac
FILES
  chmod +x "$guest/usr/local/sbin/bootmenu-test-setup" "$guest/usr/local/sbin/bootmenu-test-files"
  systemctl --root="$guest" --quiet enable bootmenu-test-shell.service

  note "making the partitioned disk"
  kernel=$(ls "$guest"/boot/vmlinuz-* | head -n 1)
  initrd=$(ls "$guest"/boot/initrd.img-* | head -n 1)
  cp "$kernel" "$work/vmlinuz"
  cp "$initrd" "$work/initrd.img"
  rm -f "$work/disk.img"
  truncate -s 2049M "$work/disk.img"
  # One partition from sector 2048 (1 MiB, room for GRUB's core) over 2 GiB, type
  # Linux, active; the file system made straight into it at that offset.
  mkfs.ext4 -q -F -E offset=1048576 -d "$guest" "$work/disk.img" 2048M
  printf '\200\376\377\377\203\376\377\377\000\010\000\000\000\000\100\000' |
    dd of="$work/disk.img" bs=1 seek=446 conv=notrunc status=none
  printf '\125\252' | dd of="$work/disk.img" bs=1 seek=510 conv=notrunc status=none
  rm -rf "$guest"
}
