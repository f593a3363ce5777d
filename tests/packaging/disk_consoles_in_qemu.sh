# shellcheck shell=sh
# Sourced by disk_in_qemu.sh: the boots whose initramfs shows the lock on other
# consoles than VGA text mode.
#
#   framebuffer  the initramfs on a 1280x800 frame buffer (the graphics card's
#                driver loaded there): the console fitted to 80x25 during the
#                lock, the picture read from qemu's screen dumps with the chart
#                in the lock's own 16x32 font, a wrong entry, then the right one
#                to the logins
#   serial       console=ttyS0: the lock on the serial line, read through a
#                terminal of the test's own (tmux), cell for cell with its
#                colours; Ctrl+C there gives two bells and nothing else; the
#                password typed there opens the disk
#   serial-last  console=tty0 console=ttyS0: the kernel's last console is its
#                primary, the serial line, and the lock asks there as on serial;
#                the VGA console says where the password is asked

# Waits up to three minutes until the console in front is 80x25 on a frame
# buffer: the driver has taken the console over and the lock has fitted it.
frame_buffer_fitted() {
  deadline=$(($(date +%s) + 180))
  while take_screen; fb=$(sed -n 's/.*fb=\([^ ]*\).*/\1/p' "$work/answer")
        [ "$fb" = none ] || [ "$(head -n 1 "$work/screen.txt")" != 80x25 ]; do
    [ "$(date +%s)" -lt "$deadline" ] || { echo "console $(head -n 1 "$work/screen.txt"), frame buffer $fb"; return 1; }
  done
  echo "console 80x25 on the frame buffer of $fb"
}

framebuffer_boot() {
  note "framebuffer: booting from the volume on a 1280x800 frame buffer ($accel)"
  boot_guest framebuffer "video=1280x800" "console=ttyS0 console=tty0"
  chart_font=cp437-16x32
  check_that "the console fitted to 80x25 on the frame buffer in the initramfs" frame_buffer_fitted
  check_that "the lock's picture in the initramfs" picture_in_initramfs
  check_that "a wrong entry is refused" wrong_entry
  check_that "the picture as seen after a wrong entry" seen_is refused refused
  type_keys_qemu "$password"
  press_enter
  check_that "the right entry opens the disk and the boot goes on to the logins" boots_to_logins
  end_guest
  chart_font=boot
}

# The serial line's screen, in the terminal of the test's own, is the lock's
# first picture, cell for cell with its colours; waits up to LIMIT seconds.
# serial_picture LIMIT
serial_picture() {
  deadline=$(($(date +%s) + $1))
  until tmux -L "$tmux_socket" capture-pane -p -e -N -t lock >"$work/capture" &&
      "$picture_checker" "$work/capture" >"$work/differences"; do
    [ "$(date +%s)" -lt "$deadline" ] || {
      screen_text >"$work/screens/$boot-serial-failed.txt"
      tail -n 30 "$work/differences"
      echo "the serial line does not show the lock's picture"
      return 1
    }
    sleep 0.5
  done
  screen_text >"$work/screens/$boot-serial.txt"
  echo "the serial line shows the lock's first picture, every cell in its colours"
}

# The bells the serial line has brought so far.
serial_bells() {
  tr -cd '\007' <"$work/serial-$boot.log" | wc -c
}

# Ctrl+C typed on the serial line: two bells come, and the picture stays whole.
serial_break_key() {
  before=$(serial_bells)
  tmux -L "$tmux_socket" send-keys -t lock C-c
  deadline=$(($(date +%s) + 60))
  until [ "$(serial_bells)" -ge $((before + 2)) ]; do
    [ "$(date +%s)" -lt "$deadline" ] || { echo "$(($(serial_bells) - before)) bells after Ctrl+C"; return 1; }
    sleep 0.2
  done
  serial_picture 60 >/dev/null || { echo "the picture is not whole after Ctrl+C"; return 1; }
  echo "$(($(serial_bells) - before)) bells after Ctrl+C, the picture whole"
  [ "$(serial_bells)" -eq $((before + 2)) ]
}

# Up to LIMIT seconds until the serial line's screen holds TEXT. serial_shows TEXT LIMIT
serial_shows() {
  deadline=$(($(date +%s) + $2))
  until screen_text | grep -qF -- "$1"; do
    [ "$(date +%s)" -lt "$deadline" ] || { echo "the serial line never showed $1"; return 1; }
    sleep 0.2
  done
  echo "the serial line shows $1"
}

# The probe answers from the initramfs, where the lock runs and no shell does;
# what the VGA console shows meanwhile is kept as BOOT-tty1.txt.
only_the_lock_runs() {
  ask where && grep -qx initramfs "$work/answer" || { echo "the probe answers from $(cat "$work/answer")"; return 1; }
  take_screen || true
  cp "$work/screen.txt" "$work/screens/$boot-tty1.txt"
  ask shell || { echo "the probe did not answer"; return 1; }
  echo "in the initramfs: $(cat "$work/answer")"
  case $(cat "$work/answer") in
    "shells= tgwguard="[0-9]*) ;;
    *) return 1 ;;
  esac
}

# The VGA console in front shows TEXT within two minutes. tty1_tells TEXT
tty1_tells() {
  screen_shows "$1" 120 || { echo "tty1 never showed \"$1\""; return 1; }
  grep -F -- "$1" "$work/screen.txt"
}

# serial_boot NAME CONSOLES
serial_boot() {
  note "$1: booting from the volume with $2 ($accel)"
  rm -f "$work"/pipe.line.*
  mkfifo "$work/pipe.line.in" "$work/pipe.line.out"
  serial_line=chardev:line boot_guest "$1" "" "$2" -chardev "pipe,id=line,path=$work/pipe.line"
  # The terminal at the line's other end: what the line brings is shown as it
  # comes, what is typed goes to it byte for byte.
  : >"$work/serial-$1.log"
  start_in_terminal "stty raw -echo; cat '$work/pipe.line.out' | tee -a '$work/serial-$1.log' |" \
    "'$here/drop_stray_escapes.pl' & exec cat >'$work/pipe.line.in'"
  check_that "the lock's picture on the serial line in the initramfs" serial_picture 900
  check_that "Ctrl+C on the serial line gives two bells and nothing else" serial_break_key
  check_that "the lock alone runs, no shell" only_the_lock_runs
  case " $2 " in
    *" console=tty0 "*)
      check_that "the VGA console tells where the password is asked" tty1_tells "is asked on ttyS0." ;;
  esac
  type_keys "$password"
  check_that "the typed blocks show on the serial line" serial_shows "$(typed_field "$password")" 120
  tmux -L "$tmux_socket" send-keys -t lock Enter
  check_that "the password typed on the serial line opens the disk, to the logins" boots_to_logins
  end_guest
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
}
