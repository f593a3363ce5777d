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
#           the kernel command line's edits can be made), the owner's password
#           opens the editor; there systemd.unit=rescue.target is added and
#           booted, as the manual's recovery says: with root's account locked
#           (a debootstrap system's, as Debian's installer leaves it without a
#           root password) what rescue mode shows and what follows Enter are
#           recorded (on Debian 12: the boot goes on into the lock)
#   locked  the closed menu, no key at all: the default entry boots into the lock,
#           its picture cell for cell; then tgwguard-bootmenu open gives back
#           every file kept aside before the close exactly (contents and modes)
#
#   tests/packaging/bootmenu_in_qemu.sh BUILD_DIR [WORK_DIR]
#
# BUILD_DIR is a build with its tests (console_check is built there). Runs as
# root; installs qemu-system-x86, debootstrap and e2fsprogs where missing, and
# fetches the guest's packages from this machine's Debian mirror (TGW_MIRROR
# overrides it). The base system is kept in WORK_DIR (default
# BUILD_DIR/bootmenu-test) for the next run, the screen dumps of every check in
# WORK_DIR/screens; the guest and its disk go when it ends.
set -eu
build=$(cd "$1" && pwd)
work=${2:-$build/bootmenu-test}
mkdir -p "$work" && work=$(cd "$work" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
check="$build/tests/packaging/console_check"
password=Gate42
menu_user=owner
menu_password=Menu-key-73
wrong_password=Menu-key-37
started=$(date +%s)

[ "$(id -u)" = 0 ] || fail "run as root (debootstrap, chroot and mkfs need it)"
[ -x "$check" ] || fail "build console_check first (cmake --build $build --target console_check)"
need_tools qemu-system-x86_64:qemu-system-x86 debootstrap:debootstrap mkfs.ext4:e2fsprogs
rm -rf "$work/screens" && mkdir -p "$work/screens"

# --- the guest ----------------------------------------------------------------
make_guest_base "$work/base" systemd-sysv,udev,linux-image-amd64,libsodium23,libtinfo6,libasound2,grub-pc
note "building the package, installing it into a copy of the guest and setting the password"
guest="$work/guest"
install_guest "$build" "$work/base" "$guest" "$password"
systemctl --root="$guest" --quiet enable tgwguard@tty1.service
echo bootmenu-guest >"$guest/etc/hostname"
echo "/dev/vda1 / ext4 rw 0 1" >"$guest/etc/fstab"
# GRUB and the kernel on the VGA card's text mode, which the chart reads (no DRM
# driver's frame buffer); long enough a countdown for a loaded machine to see the
# menu before it ends.
sed -i 's/^GRUB_CMDLINE_LINUX_DEFAULT=.*/GRUB_CMDLINE_LINUX_DEFAULT="quiet nomodeset"/; s/^GRUB_TIMEOUT=.*/GRUB_TIMEOUT=20/; s/^#\{0,1\}GRUB_TERMINAL=.*/GRUB_TERMINAL=console/' "$guest/etc/default/grub"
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

# --- one boot -------------------------------------------------------------------
# Software emulation unless told otherwise.
accel=${TGW_QEMU_ACCEL:-tcg}
# boot_guest NAME [QEMU ARGUMENTS]: qemu on a terminal of the test's own (tmux),
# the serial line there, the monitor on fd 7.
boot_guest() {
  boot=$1
  shift
  rm -f "$work/monitor.in" "$work/monitor.out"
  mkfifo "$work/monitor.in" "$work/monitor.out"
  note "boot $boot ($accel)"
  start_in_terminal qemu-system-x86_64 -accel "$accel" -m 1024 -smp 2 -no-reboot -display none -vga std \
    -chardev stdio,id=line,signal=off -serial chardev:line \
    -chardev "pipe,id=monitor,path=$work/monitor" -mon chardev=monitor,mode=readline \
    -drive "file=$work/disk.img,format=raw,if=virtio" -device virtio-rng-pci "$@"
  : >"$work/serial-$boot.log"
  tmux -L "$tmux_socket" pipe-pane -t lock "cat >>'$work/serial-$boot.log'"
  cat "$work/monitor.out" >/dev/null &
  monitor_reader=$!
  exec 7<>"$work/monitor.in"
}

# Waits (ten minutes at most: a limit for a hung guest) until qemu has ended.
end_of_boot() {
  i=0
  while still_running; do
    i=$((i + 1))
    [ $i -lt 6000 ] || fail "boot $boot: the guest did not power off"
    sleep 0.1
  done
  kill "$monitor_reader" 2>/dev/null || true
  exec 7>&-
}

stop_test() {
  [ -z "${monitor_reader:-}" ] || kill "$monitor_reader" 2>/dev/null || true
  rm -f "$work/monitor.in" "$work/monitor.out" "$work/disk.img"
  cleanup
}
trap stop_test EXIT

monitor() { echo "$*" >&7; }

# Waits (ten minutes at most) for the serial line to bring the text.
wait_serial() {
  i=0
  until grep -qaF -- "$1" "$work/serial-$boot.log"; do
    i=$((i + 1))
    [ $i -lt 6000 ] && still_running || fail "boot $boot: the serial line never showed \"$1\""
    sleep 0.1
  done
}

# Types a command into the guest's serial shell, its status echoed after it.
commands=0
send_command() {
  commands=$((commands + 1))
  tmux -L "$tmux_socket" send-keys -t lock -l -- "$1; echo \"ran-$commands \$?\""
  tmux -L "$tmux_socket" send-keys -t lock Enter
}

# Waits for the last command's status (ten minutes at most); it lands in $ran.
wait_ran() {
  i=0
  until ran=$(grep -ao "ran-$commands [0-9][0-9]*" "$work/serial-$boot.log" | head -n 1 | cut -d' ' -f2) &&
      [ -n "$ran" ]; do
    i=$((i + 1))
    [ $i -lt 6000 ] && still_running || fail "boot $boot: command $commands did not end"
    sleep 0.1
  done
}

run_in_guest() {
  send_command "$1"
  wait_ran
}

# The screen as qemu shows it, in $work/screens/BOOT-NAME.ppm, and as text read
# with the chart in BOOT-NAME.txt.
chart="$work/screens/chart.ppm"
dump_screen() {
  shot="$work/screens/$boot-$1.ppm"
  rm -f "$shot"
  monitor "screendump $shot"
  i=0
  until "$check" read "${2:-$chart}" "$shot" >"${shot%.ppm}.txt"; do
    grep -q "is no screen dump" "${shot%.ppm}.txt" || return 1
    i=$((i + 1))
    [ $i -lt 600 ] || fail "boot $boot: qemu wrote no screen dump"
    sleep 0.1
  done
}

# Dumps the screen until it shows TEXT (SECONDS at most); fails naming NAME's dump.
wait_screen() {
  deadline=$(($(date +%s) + $3))
  until dump_screen "$1" && grep -qF -- "$2" "$work/screens/$boot-$1.txt"; do
    [ "$(date +%s)" -lt "$deadline" ] && still_running ||
      fail "boot $boot: the screen never showed \"$2\" (last: $work/screens/$boot-$1.txt)"
    sleep 0.5
  done
}

# Keys typed at the guest's keyboard, one sendkey each.
type_at_keyboard() {
  text=$1
  while [ -n "$text" ]; do
    rest=${text#?}
    key=${text%"$rest"}
    text=$rest
    case $key in
      [A-Z]) key="shift-$(echo "$key" | tr A-Z a-z)" ;;
      -) key=minus ;;
      .) key=dot ;;
      =) key=equal ;;
      ' ') key=spc ;;
      /) key=slash ;;
    esac
    monitor "sendkey $key"
  done
}

# The menu is back: its own lines shown, no prompt, no editor and no command line
# at any time since the wrong password was typed (one dump at least a second).
menu_again() {
  deadline=$(($(date +%s) + 120))
  while :; do
    dump_screen "$1"
    text="$work/screens/$boot-$1.txt"
    if grep -qF "Minimum Emacs-like screen editing" "$text" || grep -q "^grub>" "$text"; then
      fail "boot $boot: $2 gave the editor or the command line ($text)"
    fi
    grep -qF "Use the" "$text" && ! grep -qF "Enter password:" "$text" && break
    [ "$(date +%s)" -lt "$deadline" ] || fail "boot $boot: the menu did not come back after $2 ($text)"
    sleep 0.5
  done
}

# Types the user and the password at GRUB's prompts, Enter after each.
log_in_at_menu() {
  wait_screen "$1-user" "Enter username:" 60
  type_at_keyboard "$menu_user"
  monitor "sendkey ret"
  wait_screen "$1-password" "Enter password:" 60
  type_at_keyboard "$2"
  monitor "sendkey ret"
}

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
monitor "sendkey e"
log_in_at_menu owner "$menu_password"
wait_screen editor "Minimum Emacs-like screen editing" 60
# Drawn whole once the entry's last line shown is there.
wait_screen editor "Loading initial ramdisk" 60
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
type_at_keyboard " systemd.unit=rescue.target"
wait_screen editor-rescue "rescue.target" 60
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
