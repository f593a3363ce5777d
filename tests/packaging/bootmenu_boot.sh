# shellcheck shell=sh disable=SC2154
# Sourced by bootmenu_in_qemu.sh: one boot of the guest on a terminal of the
# test's own (tmux), the serial line there and qemu's monitor on fd 7; commands
# typed into the guest's serial shell; qemu's screen dumps read as text with the
# chart; keys typed at the guest's keyboard; GRUB's prompts answered.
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
  type_keys_qemu "$menu_user"
  monitor "sendkey ret"
  wait_screen "$1-password" "Enter password:" 60
  type_keys_qemu "$2"
  monitor "sendkey ret"
}
