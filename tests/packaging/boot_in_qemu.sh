#!/bin/sh
# End to end at boot: a small Debian system made with debootstrap, with Debian's
# kernel and the package installed and a password set, boots in qemu-system-x86_64
# (software emulation) on a serial console. Over the serial line the lock picture
# shows, a wrong password is refused, and the login prompt appears only after the
# right one.
#
#   tests/packaging/boot_in_qemu.sh BUILD_DIR [WORK_DIR]
#
# Takes minutes: debootstrap (once; the base system is kept in WORK_DIR, default
# BUILD_DIR/boot-test) and a boot without hardware acceleration. Runs as root,
# installs qemu-system-x86, debootstrap and e2fsprogs where they are missing, and
# fetches the guest's packages from this machine's own Debian mirror (TGW_MIRROR
# overrides it). Nothing is installed into this machine's root besides those tools.
set -eu
build=$(cd "$1" && pwd)
work=${2:-$build/boot-test}
. "$(dirname "$0")/common.sh"
hostname=tgwguard-guest
password=Gate42

[ "$(id -u)" = 0 ] || fail "run as root (debootstrap, chroot and mkfs need it)"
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
systemctl --root="$guest" --quiet enable tgwguard@ttyS0.service
# Disturbs the lock once its picture is painted (the serial line is slow): a kernel
# message that must stay off the console, a line on the console, then the lock is
# killed, which must start it again.
cat >"$guest/etc/systemd/system/disturb-the-lock.service" <<'UNIT'
[Unit]
DefaultDependencies=no
After=local-fs.target
[Service]
Type=oneshot
ExecStart=/bin/sh -c 'while :; do \
  for p in /proc/[0-9]*; do \
    if [ "$(cat $p/comm 2>/dev/null)" = tgwguard ]; then \
      sleep 30; \
      echo "<2>kernel message while locked" >/dev/kmsg; \
      echo "lock killed once" >/dev/ttyS0; sleep 3; \
      kill -KILL $${p#/proc/}; exit 0; \
    fi; \
  done; sleep 1; done'
[Install]
WantedBy=sysinit.target
UNIT
systemctl --root="$guest" --quiet enable disturb-the-lock.service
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

note "booting (software emulation; this takes a few minutes)"
# The random source stands in for what a real machine's hardware gives: without one
# an emulated guest waits minutes for the kernel's entropy, and so does the lock.
start_in_terminal qemu-system-x86_64 -accel tcg -m 1024 -smp 2 -no-reboot \
  -display none -monitor none -chardev stdio,id=line,signal=off -serial chardev:line \
  -kernel "$work/vmlinuz" -initrd "$work/initrd.img" \
  -append "'root=/dev/vda rw console=ttyS0'" \
  -drive "file=$work/disk.img,format=raw,if=virtio" -device virtio-rng-pci
# Everything the serial line brought, for what scrolled away or was painted over.
: >"$work/serial.log"
tmux -L "$tmux_socket" pipe-pane -t lock "cat >>'$work/serial.log'"
screen_log() { screen_text >"$work/screen-$1.txt"; }

wait_long() {
  i=0
  while ! screen_text | grep -qF -- "$1"; do
    i=$((i + 1))
    if [ $i -ge 9000 ] || ! still_running; then
      screen_log failed
      fail "the serial console never showed \"$1\" (last screen in $work/screen-failed.txt)"
    fi
    sleep 0.1
  done
}

wait_long "Enter Password:"
wait_long "TREVOXI GATEWARDS"
screen_log picture
note "the lock picture is on the serial console"
wait_long "lock killed once"
note "the lock is killed"
i=0
while screen_text | grep -qF "lock killed once" || ! screen_text | grep -qF "Enter Password:"; do
  i=$((i + 1))
  [ $i -lt 3000 ] || { screen_log failed; fail "the killed lock was not started again"; }
  sleep 0.1
done
note "and started again"

type_keys "wrong"
wait_long "[█████░░░░░░░░░░]"
type_line ""
wait_long "[░░░░░░░░░░░░░░░]"
# Whatever follows a refused entry would come within seconds; the lock stays.
sleep 10
screen_log refused
if grep -q "login:" "$work/serial.log"; then fail "a wrong password let the boot through"; fi
screen_text | grep -qF "Enter Password:" || fail "the lock went away after a wrong password"
note "a wrong password was refused and the boot is still held"

if grep -q "login:" "$work/serial.log"; then fail "a login prompt came while locked"; fi
type_line "$password"
wait_long "$hostname login:"
screen_log login
note "the login prompt came after the right password"
if grep -q "kernel message while locked" "$work/serial.log"; then
  fail "a kernel message reached the console while it was locked"
fi
note "no kernel message reached the locked console"
echo "boot in qemu: passed"
