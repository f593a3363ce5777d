#!/bin/sh
# End to end at boot: a small Debian system made with debootstrap, with Debian's
# kernel and the package installed and a password set, boots in qemu-system-x86_64
# with the lock on its serial console (ttyS0, the kernel's console) and on its
# first virtual console (tty1, on the emulated VGA card). The serial line is read
# through a terminal of the test's own (tmux): the lock picture cell for cell with
# its colours, a wrong password refused. Nothing may let a login through before
# both locks have taken the right password: the secure attention key on tty1 (as
# the lock leaves the kernel's SysRq switch, and with it switched on by hand), and
# SIGKILL of each process of each lock's unit; after each, no login prompt may
# come for 30 s and the lock is shown again. No kernel message and no status line
# of systemd reaches the locked console; after the unlock everything held is given
# back and the login prompt comes. The serial lock's unit is then restarted and
# the lock passed again, five times (TGW_UNLOCKS_AGAIN), each followed by the login
# prompt. Each console's journal (journalctl -u on its unit) then holds its lock's
# starts, the wrong entry and every unlock, and never the password. Not run by
# scripts/test.sh: the README gives its time and disk use.
#
#   tests/packaging/boot_in_qemu.sh BUILD_DIR [WORK_DIR]
#
# BUILD_DIR is a build with its tests (the test's picture reader is built there).
# TGW_GUEST_RELEASE=12 or 13 chooses the guest's Debian release (by default this
# machine's own); the package is built for it (guest_system.sh).
# Takes minutes: debootstrap (once; the base system is kept in WORK_DIR, default
# BUILD_DIR/boot-test) and the boot in software emulation (TGW_QEMU_ACCEL=kvm
# where KVM works). Runs as root, installs qemu-system-x86, debootstrap and
# e2fsprogs where they are missing, and fetches the guest's packages from this
# machine's own Debian mirror (TGW_MIRROR overrides it). Nothing is installed into
# this machine's root besides those tools. A guest agent (a test-only unit in the
# guest's image, never in the package) answers on the guest's second serial port.
set -eu
build=$(cd "$1" && pwd)
work=${2:-$build/boot-test}
# Made absolute: the steps run from other folders.
mkdir -p "$work" && work=$(cd "$work" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
. "$here/guest_system.sh"
. "$here/boot_guest.sh"
. "$here/boot_journal.sh"
hostname=tgwguard-guest
password=Gate42
checker="$build/tests/packaging/tgw_lock_picture_check"
started=$(date +%s)

[ "$(id -u)" = 0 ] || fail "run as root (debootstrap, chroot and mkfs need it)"
[ -x "$checker" ] || fail "no $checker: build BUILD_DIR with its tests"
choose_guest_release
make_guest_disk

for channel in agent monitor; do
  rm -f "$work/$channel.in" "$work/$channel.out"
  mkfifo "$work/$channel.in" "$work/$channel.out"
done
# Software emulation unless told otherwise: a /dev/kvm that is there does not always work.
accel=${TGW_QEMU_ACCEL:-tcg}
note "booting ($accel)"
# The random source stands in for what a real machine's hardware gives: without one
# an emulated guest waits minutes for the kernel's entropy, and so does the lock.
# The serial line reaches tmux without the stray escapes of systemd's cut status
# lines, after which tmux would show nothing more (drop_stray_escapes.pl).
start_in_terminal qemu-system-x86_64 -accel "$accel" -m 1024 -smp 2 -no-reboot \
  -display none -vga std -chardev stdio,id=line,signal=off -serial chardev:line \
  -chardev "pipe,id=agent,path=$work/agent" -serial chardev:agent \
  -chardev "pipe,id=monitor,path=$work/monitor" -mon chardev=monitor,mode=readline \
  -kernel "$work/vmlinuz" -initrd "$work/initrd.img" \
  -append "'root=/dev/vda rw console=ttyS0'" \
  -drive "file=$work/disk.img,format=raw,if=virtio" -device virtio-rng-pci \
  "| $here/drop_stray_escapes.pl"
tmux -L "$tmux_socket" set-option -g default-terminal "$serial_term" >/dev/null
# Everything the serial line brought, for what scrolled away or was painted over.
: >"$work/serial.log"
tmux -L "$tmux_socket" pipe-pane -t lock "cat >>'$work/serial.log'"
: >"$work/agent.log"
cat "$work/agent.out" >>"$work/agent.log" &
agent_reader=$!
cat "$work/monitor.out" >"$work/monitor.log" &
monitor_reader=$!
# Held open for writing, so that each command written needs no open of its own.
exec 7<>"$work/agent.in" 8<>"$work/monitor.in"
stop_guest() {
  kill "$agent_reader" "$monitor_reader" 2>/dev/null || true
  rm -f "$work/agent.in" "$work/agent.out" "$work/monitor.in" "$work/monitor.out" "$work/disk.img"
  cleanup
}
trap stop_guest EXIT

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

# The serial screen passes the picture check (within a minute of the call).
wait_for_picture() {
  wait_for_lock_picture "the lock picture on the serial console is not right ($1)"
}

# Asks the agent; its answer lands in $work/answer (within a minute).
asked=0
ask() {
  asked=$((asked + 1))
  echo "$* $asked" >&7
  i=0
  until grep -qx "end $asked" "$work/agent.log"; do
    i=$((i + 1))
    [ $i -lt 600 ] || fail "the guest agent did not answer \"$*\""
    sleep 0.1
  done
  sed -n "/^begin $asked\$/,/^end $asked\$/p" "$work/agent.log" >"$work/answer"
}
answer() { sed -n "s/^$1 //p" "$work/answer"; }
monitor() { echo "$*" >&8; }

# Pids of the lock program in the unit of the console.
lock_pids() { answer "procs $1" | tr ' ' '\n' | sed -n 's/:tgwguard$//p'; }

# For 30 s no login may start and no login prompt come, anywhere; then the lock
# runs on each console given (both by default) and tty1 shows its picture.
expect_held() {
  why=$1
  locked=${2:-ttyS0 tty1}
  until_time=$(($(date +%s) + 30))
  while [ "$(date +%s)" -lt "$until_time" ]; do
    ask report
    [ "$(answer logins)" = 0 ] || fail "$why: a login started ($(cat "$work/answer"))"
    for login in getty@tty1.service serial-getty@ttyS0.service systemd-user-sessions.service; do
      case $(answer "unit $login") in
        active | activating | reloading) fail "$why: $login is $(answer "unit $login")" ;;
      esac
    done
    if grep -q "login:" "$work/serial.log"; then fail "$why: a login prompt came on the serial console"; fi
    # What the locks hold back stays held while a lock is started again.
    [ "$(answer sysrq)" = 0 ] && [ "$(answer printk)" = 1 ] && [ "$(answer ShowStatus)" = no ] ||
      fail "$why: the consoles are not held quiet ($(cat "$work/answer"))"
    sleep 1
  done
  i=0
  until ask report && [ "$(answer vcs1)" = lock ] && all_locked $locked; do
    i=$((i + 1))
    [ $i -lt 60 ] || fail "$why: the locks on $locked are not shown again ($(cat "$work/answer"))"
    sleep 1
  done
}

all_locked() {
  for each in "$@"; do
    [ -n "$(lock_pids "$each")" ] || return 1
  done
}

# Waits until the unit of the console runs a lock other than the ones given.
wait_for_new_lock() {
  [ -n "$2" ] || fail "$3: no lock on $1 before"
  i=0
  while :; do
    ask report
    now=$(lock_pids "$1")
    if [ -n "$now" ] && ! echo "$2" | grep -qx "$now"; then break; fi
    i=$((i + 1))
    [ $i -lt 60 ] || fail "$3: no new lock on $1 ($(cat "$work/answer"))"
    sleep 1
  done
}

wait_long "Enter Password:"
wait_for_picture "at first"
screen_log picture
lock_shown_at=$(wc -c <"$work/serial.log")
booted=$(($(date +%s) - started))
note "the lock picture is on the serial console, cell for cell with its colours (${booted}s in)"

ask report
cp "$work/answer" "$work/report-locked.txt"
[ "$(answer lock-term)" = "$serial_term" ] || fail "the serial lock runs with TERM=$(answer lock-term)"
[ "$(answer lock-size)" = "25 80" ] || fail "the serial console is $(answer lock-size), not 25 80"
[ "$(answer sysrq)" = 0 ] || fail "the SysRq keys are $(answer sysrq) while locked, not 0"
[ "$(answer printk)" = 1 ] || fail "the console log level is $(answer printk) while locked"
[ "$(answer ShowStatus)" = no ] || fail "systemd shows its status while locked"
[ "$(answer vcs1)" = lock ] || fail "tty1 does not show the lock"
ask kmsg "kernel message while locked"
note "both consoles are locked, with the kernel's messages, systemd's status and SysRq held"

type_keys "wrong"
wait_long "[█████░░░░░░░░░░]"
type_line ""
wait_for_picture "after a wrong password"
note "a wrong password was refused"

# The lock's unit runs the loop and the program it started, nothing else; on a
# virtual console also the helpers that keep it without echo between two runs:
# the one that leads each run's session, and the one that holds the console (by
# the first 15 letters of their names).
for console in ttyS0 tty1; do
  case $console in
    tty[0-9]*) expected="tgwguard tgwguard-consol tgwguard-hold-t until-unlocked " ;;
    *) expected="tgwguard until-unlocked " ;;
  esac
  ask report
  roles=$(answer "procs $console" | tr ' ' '\n' | sed 's/^[0-9]*://' | sort | tr '\n' ' ')
  [ "$roles" = "$expected" ] || fail "the unit of $console runs: $roles"
  for role in $expected; do
    ask report
    pid=$(answer "procs $console" | tr ' ' '\n' | sed -n "s/:$role\$//p")
    before=$(lock_pids "$console")
    [ "$console" = ttyS0 ] && tmux -L "$tmux_socket" send-keys -R -t lock
    ask kill "$pid"
    if [ "$role" = tgwguard-hold-t ]; then
      # The lock runs on; the loop holds the console again before the next run.
      expect_held "SIGKILL of $role on $console"
      [ "$(lock_pids "$console")" = "$before" ] || fail "SIGKILL of $role ended the lock on $console"
      note "SIGKILL of $role of the lock on $console: the lock ran on, no login for 30 s"
      continue
    fi
    wait_for_new_lock "$console" "$before" "SIGKILL of $role"
    [ "$console" = ttyS0 ] && wait_for_picture "after SIGKILL of $role"
    expect_held "SIGKILL of $role on $console"
    note "SIGKILL of $role of the lock on $console: the lock came back, no login for 30 s"
  done
done

ask report
tty1_locks=$(lock_pids tty1)
[ -n "$tty1_locks" ] || fail "no lock on tty1 ($(cat "$work/answer"))"
monitor "sendkey alt-sysrq-k"
expect_held "the secure attention key"
[ "$(lock_pids tty1)" = "$tty1_locks" ] || fail "the secure attention key reached the lock on tty1"
note "the secure attention key did nothing; no login for 30 s"

ask report
tty1_locks=$(lock_pids tty1)
ask sysrq 1
monitor "sendkey alt-sysrq-k"
wait_for_new_lock tty1 "$tty1_locks" "the secure attention key switched on by hand"
ask sysrq 0
expect_held "the secure attention key switched on by hand"
note "the secure attention key switched on by hand killed the lock on tty1; it came back, no login for 30 s"

type_line "$password"
# The check is slow in software emulation (a memory-hard hash); five minutes is a
# limit for a hung lock, not a speed check.
i=0
until ask report && [ "$(answer "unit tgwguard@ttyS0.service")" = active ]; do
  i=$((i + 1)); [ $i -lt 300 ] || fail "the serial lock did not take the password ($(cat "$work/answer"))"
  sleep 1
done
expect_held "the lock on tty1 alone" tty1
note "the right password on the serial console; tty1 still holds the logins"

# Until here a console was locked all along; after the last unlock systemd may speak.
unlocked_at=$(wc -c <"$work/serial.log")
# The field of tty1 may hold what the keys above typed into it.
for key in backspace backspace backspace backspace backspace g a t e 4 2 ret; do
  monitor "sendkey $key"
done
wait_long "$hostname login:"
screen_log login
note "the login prompt came after the right password on both consoles"

i=0
until ask report && [ "$(answer sysrq)" != 0 ] && [ "$(answer printk)" != 1 ] &&
    [ "$(answer ShowStatus)" = yes ]; do
  i=$((i + 1)); [ $i -lt 60 ] || fail "what the locks held was not given back ($(cat "$work/answer"))"; sleep 1
done
cp "$work/answer" "$work/report-unlocked.txt"
[ "$(answer sysrq)" = 438 ] || fail "the SysRq keys came back as $(answer sysrq), not Debian's 438"
note "SysRq, the console log level and systemd's status are given back"

held=$(tail -c +"$((lock_shown_at + 1))" "$work/serial.log" | head -c "$((unlocked_at - lock_shown_at))")
if echo "$held" | grep -q "kernel message while locked"; then
  fail "a kernel message reached the console while it was locked"
fi
# systemd shows that a start failed (the loop killed above), and the logins' starts
# that depended on it, whatever its status setting; the restarted lock paints over
# it. Nothing else of systemd may come.
if echo "$held" | grep -v "Failed to start .*Password lock on\|Dependency failed for" |
    grep -q "Password lock on\|Consoles kept quiet\|Reached target\|Started \|Stopped \|Starting \|Finished "; then
  fail "a status line of systemd reached the console while it was locked"
fi
note "no kernel message and no status line of systemd reached the locked console"

unlock_again "${TGW_UNLOCKS_AGAIN:-5}"
check_lock_notes
echo "boot in qemu (Debian $guest_release guest): passed in $(($(date +%s) - started))s (disk: $(du -sh "$work" | cut -f1) in $work)"
