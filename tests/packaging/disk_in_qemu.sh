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
# the second serial port. The boots:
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
# reset and undo change the guest's disks for the boots after them.
#
#   tests/packaging/disk_in_qemu.sh BUILD_DIR [WORK_DIR] [BOOT...]
#
# BUILD_DIR is a build with its tests (console_check). TGW_GUEST_RELEASE chooses
# the guest's Debian release as for the other QEMU tests. Runs as root; installs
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
boots=${*:-unlock halt break reset undo}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
. "$here/guest_system.sh"
. "$here/console_seen.sh"
. "$here/guest_checks.sh"
check="$build/tests/packaging/console_check"
# The chart is drawn in the VGA card's own font, which the initramfs never changes.
chart_font=boot
password=Gate42
new_password=Fresh9
system_passphrase=Sys-pass-1
uuid=6f1c0d2e-4b5a-4c3d-9e8f-7a6b5c4d3e2f
accel=${TGW_ACCEL:-tcg}
started=$(date +%s)

[ "$(id -u)" = 0 ] || fail "run as root (debootstrap, chroot and mkfs need it)"
[ -x "$check" ] || fail "build console_check first (cmake --build $build --target console_check)"
need_tools qemu-system-x86_64:qemu-system-x86 debootstrap:debootstrap mkfs.ext4:e2fsprogs debugfs:e2fsprogs
choose_guest_release
note "a guest of Debian $guest_release ($guest_codename)"

qemu_pid=
readers=
stop_guest() {
  [ -n "$qemu_pid" ] && kill "$qemu_pid" 2>/dev/null && wait "$qemu_pid" 2>/dev/null
  qemu_pid=
  for reader in $readers; do kill "$reader" 2>/dev/null || true; done
  readers=
}
finish() {
  stop_guest
  rm -rf "$work/guest" "$work"/*.img "$work"/*.wav "$work"/pipe.* "$work/builder.cpio"
  cleanup
}
trap finish EXIT
mkdir -p "$work/screens"
rm -f "$work"/screens/*

make_guest_base "$work/base-$guest_codename" \
  systemd-sysv,udev,linux-image-amd64,libsodium23,libtinfo6,$guest_sound,kbd,console-setup-linux,cryptsetup,cryptsetup-initramfs,initramfs-tools,busybox

# The guest's disks (boot.img, root.img), its kernel and initramfs, made once
# per run; with TGW_DISK_KEEP set they are kept in WORK_DIR/built and used again.
build_disks() {
note "installing the package into a copy of the guest and setting the password"
install_guest "$build" "$work/base-$guest_codename" "$work/guest" "$password"
guest="$work/guest"
systemctl --root="$guest" --quiet enable tgwguard@tty1.service
echo tgwguard-guest >"$guest/etc/hostname"
printf '/dev/mapper/root_crypt / ext4 rw 0 1\n/dev/vda /boot ext4 rw 0 2\n' >"$guest/etc/fstab"
echo "root_crypt UUID=$uuid none luks,initramfs" >"$guest/etc/crypttab"
cp "$guest/etc/crypttab" "$work/crypttab.before"

# --- test-only parts of the guest, never in the package ------------------------
# The probe answers "NUMBER WHAT" on the second serial port with "NUMBER ... end":
# screen (the console in front, /dev/vcsa, as hex), chart boot and chart-end (console_seen.sh's
# chart, drawn on tty8 in the font the console has), mapper (the device-mapper
# devices), where (initramfs or system), shell (the shells that run).
share="$guest/usr/local/share/console-probe"
install_chart "$guest"
cat >"$guest/usr/local/sbin/disk-test-probe" <<'PROBE'
#!/bin/sh
stty -F /dev/ttyS1 raw -echo 115200 2>/dev/null
exec 3<>/dev/ttyS1
where=system
[ ! -e /conf/initramfs.conf ] || where=initramfs
while read -r number what <&3; do
  case $what in
    screen) echo "$number vcsa=$(od -An -tx1 -v /dev/vcsa | tr -d ' \n') end" >&3 ;;
    "chart boot")
      printf '\033[?25l\033[H\033[2J' >/dev/tty8
      cat /usr/local/share/console-probe/chart.vcsa >/dev/vcsa8
      chvt 8
      echo "$number chart shown end" >&3 ;;
    chart-end) chvt 1; echo "$number chart gone end" >&3 ;;
    mapper) echo "$number mapper=$(ls /dev/mapper 2>&1 | tr '\n' ' ') end" >&3 ;;
    where) echo "$number $where end" >&3 ;;
    "run "*)
      # A command of the test on tty9, where no getty starts, as typed there: its
      # status lands in /run.
      rm -f /run/disk-test-status
      openvt -c 9 -f -s -- sh -c "${what#run }; echo \$? >/run/disk-test-status"
      echo "$number started end" >&3 ;;
    status) echo "$number status=$(cat /run/disk-test-status 2>/dev/null) end" >&3 ;;
    sync) sync; echo "$number synced end" >&3 ;;
    "opens "*)
      # Whether the key opens the volume, and how long its slot took.
      start=$(date +%s%N)
      if printf '%s' "${what#opens }" | cryptsetup open --test-passphrase --key-file=- /dev/vdb 2>/dev/null; then
        opens=yes
      else
        opens=no
      fi
      echo "$number opens=$opens ms=$((($(date +%s%N) - start) / 1000000)) end" >&3 ;;
    timing)
      # From the lock's end (its mark) to the volume's mapping, in ms.
      passed=$(date -r /run/tgwguard/disk-passed.root_crypt +%s%N 2>/dev/null || echo 0)
      mapped=$(date -r /dev/mapper/root_crypt +%s%N 2>/dev/null || echo 0)
      echo "$number open_ms=$(((mapped - passed) / 1000000)) end" >&3 ;;
    shell)
      shells=
      for p in /proc/[0-9]*; do
        name=$(cat "$p/comm" 2>/dev/null) || continue
        case $name in sh | ash | bash | dash) shells="$shells ${p#/proc/}:$name" ;; esac
      done
      echo "$number shells=$shells tgwguard=$(pidof tgwguard) end" >&3 ;;
    *) echo "$number unknown end" >&3 ;;
  esac
done
PROBE
chmod +x "$guest/usr/local/sbin/disk-test-probe"
cat >"$guest/etc/systemd/system/disk-test-probe.service" <<'UNIT'
[Unit]
DefaultDependencies=no
BindsTo=dev-ttyS1.device
After=dev-ttyS1.device
[Service]
ExecStart=/usr/local/sbin/disk-test-probe
Restart=always
[Install]
WantedBy=sysinit.target
UNIT
systemctl --root="$guest" --quiet enable disk-test-probe.service
# In the initramfs: started first, ended before the system takes over.
mkdir -p "$guest/etc/initramfs-tools/hooks" "$guest/etc/initramfs-tools/scripts/init-top" \
  "$guest/etc/initramfs-tools/scripts/init-bottom"
cat >"$guest/etc/initramfs-tools/hooks/disk-test-probe" <<'HOOK'
#!/bin/sh
[ "${1:-}" = prereqs ] && exit 0
. /usr/share/initramfs-tools/hook-functions
copy_file probe /usr/local/sbin/disk-test-probe
copy_file chart /usr/local/share/console-probe/chart.vcsa
HOOK
cat >"$guest/etc/initramfs-tools/scripts/init-top/disk-test-probe" <<'TOP'
#!/bin/sh
[ "${1:-}" = prereqs ] && exit 0
/usr/local/sbin/disk-test-probe </dev/null >/dev/null 2>&1 &
echo $! >/run/disk-test-probe.pid
TOP
cat >"$guest/etc/initramfs-tools/scripts/init-bottom/disk-test-probe" <<'BOTTOM'
#!/bin/sh
[ "${1:-}" = prereqs ] && exit 0
kill "$(cat /run/disk-test-probe.pid)" 2>/dev/null
exit 0
BOTTOM
chmod +x "$guest"/etc/initramfs-tools/hooks/disk-test-probe "$guest"/etc/initramfs-tools/scripts/*/disk-test-probe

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

# --- one boot -----------------------------------------------------------------
# boot_guest NAME KERNEL_ARGUMENTS
boot_guest() {
  boot=$1
  rm -f "$work"/pipe.* "$work/speaker-$boot.wav"
  for pipe in probe monitor; do mkfifo "$work/pipe.$pipe.in" "$work/pipe.$pipe.out"; done
  : >"$work/probe-$boot.log"
  cp --sparse=always "$work/root.img" "$work/root-$boot.img"
  cp --sparse=always "$work/boot.img" "$work/boot-$boot.img"
  qemu-system-x86_64 -accel "$accel" -m 1536 -smp 2 -no-reboot -display none -vga std \
    -machine pc,pcspk-audiodev=snd0 -audiodev "wav,id=snd0,path=$work/speaker-$boot.wav" \
    -chardev "pipe,id=monitor,path=$work/pipe.monitor" -monitor chardev:monitor \
    -chardev "pipe,id=probe,path=$work/pipe.probe" -serial "file:$work/serial-$boot.log" -serial chardev:probe \
    -kernel "$work/vmlinuz" -initrd "$work/initrd.img" \
    -append "root=/dev/mapper/root_crypt rw console=ttyS0 console=tty0 nomodeset $2" \
    -drive "file=$work/boot-$boot.img,format=raw,if=virtio" -drive "file=$work/root-$boot.img,format=raw,if=virtio" \
    -device virtio-rng-pci >"$work/qemu-$boot.log" 2>&1 &
  qemu_pid=$!
  cat "$work/pipe.probe.out" >>"$work/probe-$boot.log" &
  readers="$readers $!"
  cat "$work/pipe.monitor.out" >/dev/null &
  readers="$readers $!"
  exec 7<>"$work/pipe.monitor.in" 8<>"$work/pipe.probe.in"
  echo 0 >"$work/requests"
}

# Ends the boot; its disks go unless keep_disks takes them.
end_guest() {
  echo quit >&7
  i=0
  while kill -0 "$qemu_pid" 2>/dev/null && [ $i -lt 600 ]; do i=$((i + 1)); sleep 0.1; done
  stop_guest
  exec 7>&- 8>&-
  [ "${keeping:-}" = yes ] || rm -f "$work/root-$boot.img" "$work/boot-$boot.img"
}

# Asks the probe; its answer goes to $work/answer. Asks again every few seconds:
# what reaches the port before the probe has opened it is lost. ask WHAT [LIMIT]
ask() {
  requests=$(($(cat "$work/requests") + 1))
  echo "$requests" >"$work/requests"
  i=0
  while ! grep "^$requests .* end$" "$work/probe-$boot.log" >"$work/answer"; do
    [ $((i % 50)) -eq 0 ] && echo "$requests $1" >&8
    i=$((i + 1))
    kill -0 "$qemu_pid" 2>/dev/null || fail "$boot: the guest has gone (see $work/qemu-$boot.log)"
    [ $i -lt $((${2:-600} * 10)) ] || return 1
    sleep 0.1
  done
  sed -i '2,$d; s/^[0-9]* //; s/ end$//' "$work/answer"
}

take_screen() {
  ask screen || return 1
  sed -n 's/.*vcsa=//p' "$work/answer" >"$work/screen.hex"
  "$check" show "$work/screen.hex" >"$work/screen.txt" 2>/dev/null || true
}

# The lock's picture in the initramfs, from tty1 and from qemu's screen dump.
picture_in_initramfs() {
  screen_shows "Enter Password:" 900 || { echo "no lock picture on tty1"; return 1; }
  ask where && grep -qx initramfs "$work/answer" || { echo "the probe answers from $(cat "$work/answer")"; return 1; }
  "$check" picture first "$work/screen.hex" >/dev/null || { "$check" picture first "$work/screen.hex"; return 1; }
  seen_is first first
}

wrong_entry() {
  type_keys_qemu wrong
  screen_shows "[█████░░░░░░░░░░]" 120 || { echo "the typed blocks did not show"; return 1; }
  press_enter
  screen_shows "[░░░░░░░░░░░░░░░]" 300 || { echo "the field was not emptied"; return 1; }
  echo "refused, the field empty again"
}

# The boot goes on past the initramfs to the logins: tty1 shows a login prompt,
# never the lock again.
boots_to_logins() {
  deadline=$(($(date +%s) + 1200))
  while :; do
    take_screen || true
    ask where 5 && grep -qx system "$work/answer" && grep -q "login:" "$work/screen.txt" && break
    [ "$(date +%s)" -lt "$deadline" ] || { cp "$work/screen.txt" "$work/screens/$boot-last.txt"; echo "no login prompt on tty1"; return 1; }
  done
  cp "$work/screen.txt" "$work/screens/$boot-logins.txt"
  echo "tty1 shows: $(grep "login:" "$work/screen.txt" | head -n 1)"
}

siren_in() {
  "$check" tones "$1" >"$work/tones.txt"
  awk '$2 > 1000 && $4 < 200 && $5 > 800 { found = 1; siren = $0 }
       END { print NR " tones; the siren (start ms, ms, mean, lowest, highest Hz): " siren; exit found ? 0 : 1 }' \
    "$work/tones.txt"
}

# Enter pressed every 50 ms for SECONDS: the halt stays, no shell runs.
enter_held() {
  deadline=$(($(date +%s) + $1))
  presses=0
  while [ "$(date +%s)" -lt "$deadline" ]; do
    press_enter
    presses=$((presses + 1))
    sleep 0.05
  done
  ask shell || { echo "the probe did not answer"; return 1; }
  echo "after $presses presses of Enter: $(cat "$work/answer")"
  case $(cat "$work/answer") in
    "shells= "*) ;;
    *) return 1 ;;
  esac
  screen_shows "System Halted" 60
}

# Types TEXT and Enter: its blocks must show in the field, then the field empty
# again, the lock still there. refused_entry TEXT
refused_entry() {
  field="[" n=0
  while [ $n -lt 15 ]; do
    if [ $n -lt ${#1} ]; then field="$field█"; else field="$field░"; fi
    n=$((n + 1))
  done
  type_keys_qemu "$1"
  screen_shows "$field]" 120 || { echo "the typed blocks did not show"; return 1; }
  press_enter
  screen_shows "[░░░░░░░░░░░░░░░]" 300 || { echo "the field was not emptied"; return 1; }
  echo "refused, the field empty again"
}

logins_lock_asks() {
  deadline=$(($(date +%s) + 1200))
  until ask where 5 && grep -qx system "$work/answer" && take_screen && grep -qF "Enter Password:" "$work/screen.txt"; do
    [ "$(date +%s)" -lt "$deadline" ] || { echo "no lock on tty1 in the system"; return 1; }
  done
  echo "the logins' lock shows on tty1"
}

volume_closed() {
  screen_shows "(initramfs)" 900 || { echo "no initramfs shell"; return 1; }
  ask mapper || return 1
  echo "$(cat "$work/answer")"
  ! grep -q root_crypt "$work/answer"
}


# Runs COMMAND on tty9 of the booted system and answers its prompts: PROMPT then
# the line to type, for each pair; then waits up to half an hour for its status.
# on_spare_console COMMAND [PROMPT LINE]...
on_spare_console() {
  ask "run $1" || { echo "the probe did not start $1"; return 1; }
  shift
  while [ $# -ge 2 ]; do
    screen_shows "$1" 600 || { cp "$work/screen.txt" "$work/screens/$boot-tty9.txt"; echo "tty9 never showed $1"; return 1; }
    type_keys_qemu "$2"
    press_enter
    shift 2
  done
  deadline=$(($(date +%s) + 1800))
  while ask status && ! grep -q "status=[0-9]" "$work/answer"; do
    [ "$(date +%s)" -lt "$deadline" ] || { echo "it never ended"; return 1; }
    sleep 2
  done
  ended=$(cat "$work/answer")
  take_screen || true
  cp "$work/screen.txt" "$work/screens/$boot-tty9.txt"
  echo "ended with $ended"
  [ "$ended" = status=0 ]
}

# Whether KEY opens the volume: opens KEY yes|no
opens() {
  ask "opens $1" || return 1
  echo "$1: $(cat "$work/answer")"
  grep -q "opens=$2" "$work/answer"
}

# The disks as the boot left them are the ones the next boots start from, with
# the initramfs it made.
keep_disks() {
  keeping=no
  mv "$work/root-$boot.img" "$work/root.img"
  mv "$work/boot-$boot.img" "$work/boot.img"
  rm -f "$work/initrd.img"
  debugfs -R "dump /initrd.img-$version $work/initrd.img" "$work/boot.img" 2>/dev/null
  [ -s "$work/initrd.img" ] || fail "$boot: no initramfs on the boot disk"
}

unlock_to_logins() {
  screen_shows "Enter Password:" 900 || fail "$boot: no lock picture"
  type_keys_qemu "$1"
  press_enter
  check_that "the lock opens the disk, to the logins" boots_to_logins
}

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
      ask "opens $(echo "$password" | tr a-z A-Z)" && note "unlock: the lock's key slot alone: $(cat "$work/answer")"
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
      check_that "the old password no longer opens the volume" opens "$(echo "$password" | tr a-z A-Z)" no
      check_that "the new password opens the volume" opens "$(echo "$new_password" | tr a-z A-Z)" yes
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
      check_that "the lock's slot is gone" opens "$(echo "$new_password" | tr a-z A-Z)" no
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
    *) fail "no boot $boot" ;;
  esac
done

echo "$results" | sed '/^$/d'
note "done in $(($(date +%s) - started)) s"
! echo "$results" | grep -q '^FAIL'
