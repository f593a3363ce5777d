# Sourced by the boot test: makes the guest's disk in $work (disk.img, vmlinuz,
# initrd.img) from a debootstrap base kept there, with the package built from
# $build installed, the password $password set, the lock enabled on ttyS0 and
# tty1, and the test-only agent; sets serial_term to the serial unit's TERM.
# Installs qemu-system-x86, debootstrap and e2fsprogs where they are missing.
# The boot test sets work, build, password, hostname and here before the call.
# shellcheck shell=sh disable=SC2154
make_guest_disk() {
  need_tools qemu-system-x86_64:qemu-system-x86 debootstrap:debootstrap mkfs.ext4:e2fsprogs
  mkdir -p "$work"
  rm -f "$work"/screen-*.txt
  make_guest_base "$work/base-$guest_codename" systemd-sysv,udev,linux-image-amd64,libsodium23,libtinfo6,$guest_sound

  note "building the package, installing it into a copy of the guest and setting the password"
  guest="$work/guest"
  install_guest "$build" "$work/base-$guest_codename" "$guest" "$password"
  systemctl --root="$guest" --quiet enable tgwguard@ttyS0.service tgwguard@tty1.service
  # The serial unit's terminal type, as the package sets it.
  serial_term=$(sed -n 's/^Environment=.*TERM=\([^ ]*\).*/\1/p' "$here/../../packaging/systemd/serial-console.conf")
  [ -n "$serial_term" ] || fail "serial-console.conf sets no TERM"

  install -m 0755 "$here/boot_agent.sh" "$guest/usr/local/sbin/boot-test-agent"
  cat >"$guest/etc/systemd/system/boot-test-agent.service" <<'UNIT'
[Unit]
Description=Boot test agent (test only)
DefaultDependencies=no
Wants=dev-ttyS1.device
After=dev-ttyS1.device
[Service]
ExecStart=/usr/local/sbin/boot-test-agent
Restart=always
[Install]
WantedBy=sysinit.target
UNIT
  systemctl --root="$guest" --quiet enable boot-test-agent.service
  echo "$hostname" >"$guest/etc/hostname"
  echo "/dev/vda / ext4 rw 0 1" >"$guest/etc/fstab"

  make_guest_image "$guest" "$work"
}
