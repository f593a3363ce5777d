#!/bin/sh
# The lock as systemd's password agent at boot: a small Debian system made with
# debootstrap, with Debian's kernel, dracut and the package installed, its password
# set and tgwguard-ask-agent.path enabled, and a systemd initramfs made by dracut
# with the package's module (dracut -N --add tgwguard). It boots in
# qemu-system-x86_64 with its serial line as the kernel's console, read through a
# terminal of the test's own (tmux). Two LUKS volumes are in /etc/crypttab:
# "secret", whose slot holds the bytes the lock compares for its password, and
# "other", opened after it, with a passphrase of its own (its slot changed behind
# the lock's back); a test-only unit formats them in the first boot (this machine
# has no device-mapper). The boots:
#
#   booted     systemd-cryptsetup in the booted system asks for both: the lock's
#              picture; a wrong entry, the picture again; the right one opens
#              secret. At other's picture the right entry, which the volume
#              refuses: one line says so and systemd's own agent asks on the same
#              console, where other's own passphrase opens it.
#   initramfs  secret named on the kernel's line (rd.luks.uuid, rd.luks.name): the
#              lock's picture in the initramfs, whose right entry opens it there,
#              the kernel's messages and SysRq keys held back while it runs and
#              given back; other as above in the booted system.
#   halt       secret named so again: four wrong entries at the initramfs's lock
#              halt it; four minutes of Enter after that bring no shell. Should
#              dracut give up waiting for the volume meanwhile, the module's
#              rd.shell=0 rd.emergency=halt must halt it rather than give one
#              (the test tells whether it gave up).
#
# Each picture is judged cell by cell with its colours (tgw_lock_picture_check,
# built with the tests in BUILD_DIR). After each boot a test-only probe reports
# over the second serial port: both volumes mapped, systemd's console agent kept
# from starting, the mark of the volume the lock opened (by the Id its asker gave)
# and none for other, the logins' lock on tty1 passed without a password of its
# own (one password per boot), the agent's log. Not run by scripts/test.sh.
#
#   tests/packaging/agent_in_qemu.sh BUILD_DIR [WORK_DIR] [BOOT...]
#
# TGW_GUEST_RELEASE chooses the guest's Debian release as for the other QEMU tests.
# Runs as root; installs qemu-system-x86, debootstrap and e2fsprogs where missing
# and fetches the guest's packages from this machine's Debian mirror (TGW_MIRROR
# overrides it). The base systems are kept in WORK_DIR (default
# BUILD_DIR/agent-test).
set -eu
build=$(cd "$1" && pwd)
work=${2:-$build/agent-test}
mkdir -p "$work" && work=$(cd "$work" && pwd)
shift $(($# < 2 ? $# : 2))
boots=${*:-booted initramfs halt}
# The first boot formats the volumes that the others open.
case $boots in booted*) ;; *) echo "FAIL: the first boot is booted, which formats the volumes" >&2; exit 1 ;; esac
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
. "$here/guest_system.sh"
password=Gate42
compared=GATE42
other_passphrase=Other-pass-7
secret_uuid=3b6e2a1c-8d4f-4e5a-9b7c-1d2e3f4a5b6c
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
base="$work/base-$guest_codename"
make_guest_base "$base" \
  "systemd-sysv,udev,linux-image-amd64,libsodium23,libtinfo6,$guest_sound,$cryptsetup_packages"
# dracut in place of initramfs-tools, which debootstrap cannot choose for the kernel.
if [ ! -e "$base-dracut/.complete" ]; then
  note "installing dracut into a copy of the base system (once)"
  rm -rf "$base-dracut"
  cp -a "$base" "$base-dracut"
  rm -f "$base-dracut/.complete"
  DEBIAN_FRONTEND=noninteractive "$here/in_root.sh" "$base-dracut" \
    apt-get install -y -q --no-install-recommends dracut >"$base-dracut.log" 2>&1 ||
    { tail -n 20 "$base-dracut.log" >&2; fail "installing dracut"; }
  touch "$base-dracut/.complete"
fi

note "building the package, installing it into a copy of the guest and setting the password"
guest="$work/guest"
install_guest "$build" "$base-dracut" "$guest" "$password"
systemctl --root="$guest" --quiet enable tgwguard-ask-agent.path tgwguard@tty1.service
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
Description=Formats the agent test's volumes once (test only)
DefaultDependencies=no
Requires=dev-vdb.device dev-vdc.device
After=dev-vdb.device dev-vdc.device
Before=systemd-cryptsetup@secret.service systemd-cryptsetup@other.service
[Service]
Type=oneshot
RemainAfterExit=yes
ExecStart=/bin/sh -c 'cryptsetup isLuks /dev/vdb || printf %%s $compared | cryptsetup luksFormat -q --type luks2 --uuid $secret_uuid --pbkdf pbkdf2 --pbkdf-force-iterations 1000 --key-file=- /dev/vdb'
ExecStart=/bin/sh -c 'cryptsetup isLuks /dev/vdc || printf %%s $other_passphrase | cryptsetup luksFormat -q --type luks2 --pbkdf pbkdf2 --pbkdf-force-iterations 1000 --key-file=- /dev/vdc'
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
kernel_version=$(ls "$guest/lib/modules" | head -n 1)
note "making the systemd initramfs with dracut and the package's module"
"$here/in_root.sh" "$guest" dracut -q -f -N --add tgwguard --kver "$kernel_version" \
  "/boot/initrd.img-$kernel_version" >"$work/dracut.log" 2>&1 || { tail -n 20 "$work/dracut.log" >&2; fail "dracut"; }
make_guest_image "$guest" "$work"
for volume in secret other; do
  rm -f "$work/$volume.img"
  truncate -s 64M "$work/$volume.img"
done
finish() {
  rm -f "$work/disk.img" "$work/secret.img" "$work/other.img"
  cleanup
}
trap finish EXIT

# Boots the guest with the kernel's line ending in EXTRA. boot_guest EXTRA
boot_guest() {
  : >"$work/probe.log"
  note "booting ($accel): $boot"
  start_in_terminal qemu-system-x86_64 -accel "$accel" -m 1024 -smp 2 -no-reboot \
    -display none -vga std -chardev stdio,id=line,signal=off -serial chardev:line \
    -serial "file:$work/probe.log" \
    -kernel "$work/vmlinuz" -initrd "$work/initrd.img" \
    -append "'root=/dev/vda rw console=ttyS0 $1'" \
    -drive "file=$work/disk.img,format=raw,if=virtio" \
    -drive "file=$work/secret.img,format=raw,if=virtio" \
    -drive "file=$work/other.img,format=raw,if=virtio" -device virtio-rng-pci \
    "| $here/drop_stray_escapes.pl"
  : >"$work/serial-$boot.log"
  tmux -L "$tmux_socket" pipe-pane -t lock "cat >>'$work/serial-$boot.log'"
  # The lock on a serial line is told it is an xterm, as the agent tells it.
  tmux -L "$tmux_socket" set-option -g default-terminal xterm >/dev/null
}

# Waits (up to LIMIT seconds, a limit for a hung guest) until the serial line has
# brought TEXT after the byte FROM. serial_shows TEXT FROM LIMIT
serial_shows() {
  deadline=$(($(date +%s) + $3))
  until tail -c +"$(($2 + 1))" "$work/serial-$boot.log" | grep -qaF -- "$1"; do
    if [ "$(date +%s)" -ge "$deadline" ] || ! still_running; then
      screen_text >"$work/screen-failed.txt"
      fail "$boot: the serial line never showed \"$1\" (last screen in $work/screen-failed.txt)"
    fi
    sleep 0.2
  done
}
mark() { wc -c <"$work/serial-$boot.log"; }

# The serial screen passes the picture check (within a minute of the call).
picture_is_whole() {
  wait_for_lock_picture "$boot: the lock picture on the serial console is not right ($1)"
}

# secret at the lock's picture: a wrong entry, then the right one.
open_secret() {
  serial_shows "Enter Password:" 0 900
  picture_is_whole secret
  note "$boot: secret: the lock's picture on the serial console, cell for cell ($(($(date +%s) - started))s in)"
  from=$(mark)
  type_line wrong
  serial_shows "Enter Password:" "$from" 120
  note "$boot: secret: a wrong entry, the picture again"
  from=$(mark)
  type_line "$password"
}

# other at the lock's picture: the right entry is refused, systemd's agent asks.
open_other() {
  serial_shows "Enter Password:" "$from" 600
  picture_is_whole other
  note "$boot: other: the lock's picture, cell for cell, after secret was answered"
  from=$(mark)
  type_line "$password"
  serial_shows "refused the lock's password; the system's prompt asks." "$from" 600
  note "$boot: other: the refusal told: $(tail -c +"$((from + 1))" "$work/serial-$boot.log" | tr -d '\r' |
    grep -a "^tgwguard:" | head -n 1)"
  serial_shows "passphrase" "$from" 120
  prompt_at=$(mark)
  type_line "$other_passphrase"
}

report() { sed -n "s/^$1 //p" "$work/probe.log" | tr -d '\r'; }

# The probe's report after the boot; the mark of secret is the one named.
# judge_report MARK
judge_report() {
  deadline=$(($(date +%s) + 600))
  until grep -q "^probe done" "$work/probe.log"; do
    [ "$(date +%s)" -lt "$deadline" ] || { cat "$work/probe.log" >&2; fail "$boot: no report from the guest's probe"; }
    sleep 1
  done
  cp "$work/probe.log" "$work/probe-$boot.txt"
  [ "$(report "mapped secret")" = yes ] || fail "$boot: secret is not mapped: $(cat "$work/probe.log")"
  [ "$(report "mapped other")" = yes ] || fail "$boot: other is not mapped: $(cat "$work/probe.log")"
  [ "$(report console-agent)" = no ] || fail "$boot: systemd's console agent started: $(report console-agent)"
  marks=$(report marks)
  echo " $marks " | grep -qF " $1 " || fail "$boot: no mark $1 for secret: $marks"
  if echo "$marks" | grep -q "vdc"; then fail "$boot: other, which refused the lock's entry, is marked: $marks"; fi
  if tail -c +"$((prompt_at + 1))" "$work/serial-$boot.log" | grep -qaF "Enter Password:"; then
    fail "$boot: the lock asked again after the refusal"
  fi
  note "$boot: both volumes mapped; systemd's console agent kept off; the mark $1 alone"
  [ "$(report "logins-lock")" = "active let-in" ] ||
    fail "$boot: the logins' lock on tty1 asked again: $(report "logins-lock")"
  note "$boot: the logins' lock on tty1 let the logins in (one password per boot)"
  report log | sed 's/^/   agent: /'
  # The probe powers the guest off.
  [ "$(wait_for_status)" = 0 ] || fail "$boot: qemu did not end with 0"
}

# Four wrong entries at the initramfs's lock, then minutes of Enter.
halt_boot() {
  boot_guest "rd.luks.uuid=$secret_uuid rd.luks.name=$secret_uuid=secret"
  serial_shows "Enter Password:" 0 900
  picture_is_whole "before the halt"
  for entry in 1 2 3; do
    from=$(mark)
    type_line "wrong$entry"
    serial_shows "Enter Password:" "$from" 120
  done
  from=$(mark)
  type_line wrong4
  serial_shows "System Halted" "$from" 120
  halted_at=$(mark)
  note "$boot: four wrong entries halted the lock in the initramfs"
  # Keys held for minutes after the halt: as many Enters, one a second or so.
  until_time=$(($(date +%s) + 240))
  enters=0
  while [ "$(date +%s)" -lt "$until_time" ] && still_running; do
    type_line ""
    enters=$((enters + 1))
    sleep 1
  done
  after_halt=$(tail -c +"$((halted_at + 1))" "$work/serial-$boot.log" | tr -d '\r')
  if echo "$after_halt" | grep -aqE "emergency mode|for maintenance|dracut:/#|sh-[0-9.]+#|^#"; then
    echo "$after_halt" | tail -n 20 >&2
    fail "$boot: a shell came after the halt"
  fi
  gave_up=no
  echo "$after_halt" | grep -aq "Could not boot" && gave_up=yes
  note "$boot: $enters Enters over four minutes after the halt, no shell (dracut gave up waiting: $gave_up)"
}

for boot in $boots; do
  case $boot in
    booted)
      boot_guest ""
      open_secret
      open_other
      judge_report disk-passed.cryptsetup:_dev_vdb
      ;;
    initramfs)
      boot_guest "rd.luks.uuid=$secret_uuid rd.luks.name=$secret_uuid=secret"
      open_secret
      serial_shows "initrd-switch-root" "$from" 600
      note "$boot: secret opened in the initramfs, the root switched to"
      open_other
      judge_report "disk-passed.cryptsetup:_dev_disk_by-uuid_$secret_uuid"
      # The agent in the initramfs held the kernel's messages and the SysRq keys back
      # and gave them back at the switch to the root.
      held=$(report held)
      [ "$held" != "printk  sysrq " ] || fail "$boot: the initramfs's agent kept nothing of printk and sysrq"
      [ "$held" = "$(report now)" ] || fail "$boot: held $held, given back as $(report now)"
      note "$boot: the initramfs's agent held $held back while it ran, given back"
      ;;
    halt) halt_boot ;;
    *) fail "no boot $boot (booted, initramfs, halt)" ;;
  esac
done
echo "agent in qemu (Debian $guest_release guest): passed in $(($(date +%s) - started))s (disk: $(du -sh "$work" | cut -f1) in $work)"
