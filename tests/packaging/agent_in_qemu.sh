#!/bin/sh
# The lock as systemd's password agent at boot: a small Debian system made with
# debootstrap, with Debian's kernel and the package installed, its password set and
# tgwguard-ask-agent.path enabled, boots in qemu-system-x86_64 with its serial line
# as the kernel's console (read through a terminal of the test's own, tmux) and two
# LUKS volumes in /etc/crypttab that systemd-cryptsetup opens, asking through the
# password agents. A test-only unit formats them in that boot (this machine has no
# device-mapper): "secret" with the bytes the lock compares for its password, "other"
# with a passphrase of its own (its slot changed behind the lock's back), opened
# after "secret". The test types at the serial line:
#
#   secret  the lock's picture; a wrong entry, the picture again; the right one
#           opens the volume
#   other   the lock's picture; the right entry, which the volume refuses: one line
#           says so and systemd's own agent asks on the same console, where the
#           volume's own passphrase opens it
#
# Each picture is judged cell by cell with its colours (tgw_lock_picture_check, built
# with the tests in BUILD_DIR). Then a test-only probe reports over the second serial port: both volumes mapped,
# systemd's console agent kept from starting, "secret" marked as opened by the lock
# and "other" not, the agent's log. Not run by scripts/test.sh.
#
#   tests/packaging/agent_in_qemu.sh BUILD_DIR [WORK_DIR]
#
# TGW_GUEST_RELEASE chooses the guest's Debian release as for the other QEMU tests.
# Runs as root; installs qemu-system-x86, debootstrap and e2fsprogs where missing
# and fetches the guest's packages from this machine's Debian mirror (TGW_MIRROR
# overrides it). The base system is kept in WORK_DIR (default BUILD_DIR/agent-test).
set -eu
build=$(cd "$1" && pwd)
work=${2:-$build/agent-test}
mkdir -p "$work" && work=$(cd "$work" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
. "$here/guest_system.sh"
password=Gate42
compared=GATE42
other_passphrase=Other-pass-7
accel=${TGW_QEMU_ACCEL:-tcg}
checker="$build/tests/packaging/tgw_lock_picture_check"
started=$(date +%s)

[ "$(id -u)" = 0 ] || fail "run as root (debootstrap, chroot and mkfs need it)"
[ -x "$checker" ] || fail "no $checker: build BUILD_DIR with its tests"
need_tools qemu-system-x86_64:qemu-system-x86 debootstrap:debootstrap mkfs.ext4:e2fsprogs
choose_guest_release
note "a guest of Debian $guest_release ($guest_codename)"
# Debian 13 ships systemd's cryptsetup tools in a package of their own.
cryptsetup_packages=cryptsetup-bin
[ "$guest_release" = 12 ] || cryptsetup_packages=$cryptsetup_packages,systemd-cryptsetup
make_guest_base "$work/base-$guest_codename" \
  "systemd-sysv,udev,linux-image-amd64,libsodium23,libtinfo6,$guest_sound,$cryptsetup_packages"

note "building the package, installing it into a copy of the guest and setting the password"
guest="$work/guest"
install_guest "$build" "$work/base-$guest_codename" "$guest" "$password"
systemctl --root="$guest" --quiet enable tgwguard-ask-agent.path
# The serial line is the lock's alone while it asks; no login is wanted there.
systemctl --root="$guest" --quiet mask serial-getty@ttyS0.service
cat >"$guest/etc/crypttab" <<'TAB'
secret /dev/vdb none luks
other /dev/vdc none luks
TAB
mkdir -p "$guest/etc/systemd/system/systemd-cryptsetup@other.service.d"
printf '[Unit]\nAfter=systemd-cryptsetup@secret.service\n' \
  >"$guest/etc/systemd/system/systemd-cryptsetup@other.service.d/after-secret.conf"
install -m 0755 "$here/agent_probe.sh" "$guest/usr/local/sbin/agent-test-probe"
cat >"$guest/etc/systemd/system/agent-test-format.service" <<UNIT
[Unit]
Description=Formats the agent test's volumes (test only)
DefaultDependencies=no
Requires=dev-vdb.device dev-vdc.device
After=dev-vdb.device dev-vdc.device
Before=systemd-cryptsetup@secret.service systemd-cryptsetup@other.service
[Service]
Type=oneshot
RemainAfterExit=yes
ExecStart=/bin/sh -c 'printf %%s $compared | cryptsetup luksFormat -q --type luks2 --pbkdf pbkdf2 --pbkdf-force-iterations 1000 --key-file=- /dev/vdb'
ExecStart=/bin/sh -c 'printf %%s $other_passphrase | cryptsetup luksFormat -q --type luks2 --pbkdf pbkdf2 --pbkdf-force-iterations 1000 --key-file=- /dev/vdc'
[Install]
WantedBy=cryptsetup.target
UNIT
cat >"$guest/etc/systemd/system/agent-test-probe.service" <<'UNIT'
[Unit]
Description=Reports the agent test's volumes (test only)
DefaultDependencies=no
After=systemd-cryptsetup@secret.service systemd-cryptsetup@other.service dev-ttyS1.device
Wants=dev-ttyS1.device
[Service]
Type=oneshot
ExecStart=/usr/local/sbin/agent-test-probe
[Install]
WantedBy=multi-user.target
UNIT
systemctl --root="$guest" --quiet enable agent-test-format.service agent-test-probe.service
echo "tgwguard-guest" >"$guest/etc/hostname"
echo "/dev/vda / ext4 rw 0 1" >"$guest/etc/fstab"
make_guest_image "$guest" "$work"
for volume in secret other; do
  rm -f "$work/$volume.img"
  truncate -s 64M "$work/$volume.img"
done

: >"$work/probe.log"
note "booting ($accel)"
start_in_terminal qemu-system-x86_64 -accel "$accel" -m 1024 -smp 2 -no-reboot \
  -display none -vga std -chardev stdio,id=line,signal=off -serial chardev:line \
  -serial "file:$work/probe.log" \
  -kernel "$work/vmlinuz" -initrd "$work/initrd.img" \
  -append "'root=/dev/vda rw console=ttyS0'" \
  -drive "file=$work/disk.img,format=raw,if=virtio" \
  -drive "file=$work/secret.img,format=raw,if=virtio" \
  -drive "file=$work/other.img,format=raw,if=virtio" -device virtio-rng-pci \
  "| $here/drop_stray_escapes.pl"
: >"$work/serial.log"
tmux -L "$tmux_socket" pipe-pane -t lock "cat >>'$work/serial.log'"
# The lock on a serial line is told it is an xterm, as the agent tells it.
tmux -L "$tmux_socket" set-option -g default-terminal xterm >/dev/null
finish() {
  rm -f "$work/disk.img" "$work/secret.img" "$work/other.img"
  cleanup
}
trap finish EXIT

# Waits (up to LIMIT seconds, a limit for a hung guest) until the serial line has
# brought TEXT after the byte FROM.
serial_shows() {
  deadline=$(($(date +%s) + $3))
  until tail -c +"$(($2 + 1))" "$work/serial.log" | grep -qaF -- "$1"; do
    if [ "$(date +%s)" -ge "$deadline" ] || ! still_running; then
      screen_text >"$work/screen-failed.txt"
      fail "the serial line never showed \"$1\" (last screen in $work/screen-failed.txt)"
    fi
    sleep 0.2
  done
}
mark() { wc -c <"$work/serial.log"; }

# The serial screen passes the picture check (within a minute of the call).
picture_is_whole() {
  i=0
  until tmux -L "$tmux_socket" capture-pane -p -e -N -t lock >"$work/capture" &&
      "$checker" "$work/capture" >"$work/differences"; do
    i=$((i + 1))
    if [ $i -ge 600 ] || ! still_running; then
      cat "$work/differences" >&2
      fail "the lock picture on the serial console is not right ($1)"
    fi
    sleep 0.1
  done
}

serial_shows "Enter Password:" 0 900
picture_is_whole secret
note "secret: the lock's picture on the serial console, cell for cell ($(($(date +%s) - started))s in)"
from=$(mark)
type_line wrong
serial_shows "Enter Password:" "$from" 120
note "secret: a wrong entry, the picture again"
from=$(mark)
type_line "$password"
serial_shows "Enter Password:" "$from" 600
picture_is_whole other
note "other: the lock's picture, cell for cell, after secret was answered"
from=$(mark)
type_line "$password"
serial_shows "tgwguard: cryptsetup:" "$from" 600
serial_shows "refused the lock's password; the system's prompt asks." "$from" 60
serial_shows "other" "$from" 60
note "other: the refusal told: $(tail -c +"$((from + 1))" "$work/serial.log" | tr -d '\r' | grep -a "^tgwguard:" | head -n 1)"
# systemd's own agent asks next on the same console.
serial_shows "passphrase" "$from" 120
prompt_at=$(mark)
type_line "$other_passphrase"

deadline=$(($(date +%s) + 600))
until grep -q "^probe done" "$work/probe.log"; do
  [ "$(date +%s)" -lt "$deadline" ] || { cat "$work/probe.log" >&2; fail "no report from the guest's probe"; }
  sleep 1
done
cp "$work/probe.log" "$work/probe-report.txt"
report() { sed -n "s/^$1 //p" "$work/probe.log" | tr -d '\r'; }
[ "$(report "mapped secret")" = yes ] || fail "secret is not mapped: $(cat "$work/probe.log")"
[ "$(report "mapped other")" = yes ] || fail "other is not mapped: $(cat "$work/probe.log")"
[ "$(report console-agent)" = no ] || fail "systemd's console agent started: $(report console-agent)"
marks=$(report marks)
echo "$marks" | grep -q "disk-passed\.[^ ]*vdb" || fail "no mark for secret: $marks"
if echo "$marks" | grep -q "vdc"; then fail "other, which refused the lock's entry, is marked: $marks"; fi
if tail -c +"$((prompt_at + 1))" "$work/serial.log" | grep -qaF "Enter Password:"; then
  fail "the lock asked again after the refusal"
fi
note "both volumes mapped; systemd's console agent kept off; the mark for secret alone"
report log | sed 's/^/   agent: /'
echo "agent in qemu (Debian $guest_release guest): passed in $(($(date +%s) - started))s (disk: $(du -sh "$work" | cut -f1) in $work)"
