# Sourced by the boot test: makes the guest's disk in $work (disk.img, vmlinuz,
# initrd.img) from a debootstrap base kept there, with the package built from
# $build installed, the password $password set, the lock enabled on ttyS0 and
# tty1, and the test-only agent; sets serial_term to the serial unit's TERM.
# Installs qemu-system-x86, debootstrap and e2fsprogs where they are missing.
make_guest_disk() {
  missing=
  for tool in qemu-system-x86_64:qemu-system-x86 debootstrap:debootstrap mkfs.ext4:e2fsprogs; do
    command -v "${tool%%:*}" >/dev/null || missing="$missing ${tool#*:}"
  done
  if [ -n "$missing" ]; then
    note "installing$missing"
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
  fi

  mirror=${TGW_MIRROR:-$( (sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources
                          sed -n 's/^deb  *\(\[[^]]*\]  *\)\{0,1\}\([^ ]*\).*/\2/p' /etc/apt/sources.list
                         ) 2>/dev/null | grep -v security | head -n 1)}
  [ -n "$mirror" ] || fail "no Debian mirror found; give one in TGW_MIRROR"

  mkdir -p "$work"
  rm -f "$work"/screen-*.txt
  base="$work/base"
  if [ ! -e "$base/.complete" ]; then
    note "debootstrap of the guest from $mirror (once)"
    rm -rf "$base"
    debootstrap --variant=minbase \
      --include=systemd-sysv,udev,linux-image-amd64,libsodium23,libtinfo6,libasound2 \
      bookworm "$base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
      { tail -n 20 "$work/debootstrap.log" >&2; fail "debootstrap"; }
    touch "$base/.complete"
  fi

  note "building the package"
  rm -rf "$work/package"
  make_package "$build" "$work/package"
  package=$(ls "$work"/package/tgwguard_*.deb | head -n 1)

  note "installing it into a copy of the guest and setting the password"
  guest="$work/guest"
  rm -rf "$guest"
  cp -a "$base" "$guest"
  cp "$package" "$guest/tmp/tgwguard.deb"
  chroot "$guest" dpkg -i /tmp/tgwguard.deb >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log" >&2; fail "dpkg -i in the guest"; }
  rm "$guest/tmp/tgwguard.deb"
  # The guest's program, run here on this machine's terminal: it saves into its own file.
  start_in_terminal "$guest/usr/bin/tgwguard"
  wait_for_screen "New Password:"
  type_line "$password"
  wait_for_screen "Verify Password:"
  type_line "$password"
  [ "$(wait_for_status)" = 0 ] || fail "setting the password"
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

  note "making the disk"
  kernel=$(ls "$guest"/boot/vmlinuz-* | head -n 1)
  initrd=$(ls "$guest"/boot/initrd.img-* | head -n 1)
  cp "$kernel" "$work/vmlinuz"
  cp "$initrd" "$work/initrd.img"
  rm -f "$work/disk.img"
  truncate -s 2G "$work/disk.img"
  mkfs.ext4 -q -F -d "$guest" "$work/disk.img"
  rm -rf "$guest"
}
