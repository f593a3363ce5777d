# shellcheck shell=sh
# Sourced by disk_in_qemu.sh: one boot of the guest from its disks, and the
# checks its boots make, from the probe's answers and qemu's screen dumps.

# Starts the guest from copies of its disks, the lock's volume as its root.
# The consoles are the serial line's and the VGA card's, in text mode, unless
# CONSOLES names others. boot_guest NAME KERNEL_ARGUMENTS [CONSOLES [QEMU_ARGUMENT...]]
boot_guest() {
  name=$1 arguments=$2 consoles=${3:-console=ttyS0 console=tty0 nomodeset}
  shift $(($# < 3 ? $# : 3))
  cp --sparse=always "$work/root.img" "$work/root-$name.img"
  cp --sparse=always "$work/boot.img" "$work/boot-$name.img"
  start_guest "$name" -m 1536 -no-reboot -kernel "$work/vmlinuz" -initrd "$work/initrd.img" \
    -append "root=/dev/mapper/root_crypt rw $consoles $arguments" \
    -drive "file=$work/boot-$name.img,format=raw,if=virtio" \
    -drive "file=$work/root-$name.img,format=raw,if=virtio" "$@"
}

# Ends the boot; its disks go unless keep_disks takes them.
end_guest() {
  quit_guest
  [ "${keeping:-}" = yes ] || rm -f "$work/root-$boot.img" "$work/boot-$boot.img"
}

# Asks the probe, for up to LIMIT seconds (default ten minutes). ask WHAT [LIMIT]
ask() {
  probe_answer "$1" "${2:-600}"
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
  refused_entry wrong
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

# The bytes the lock compares, and the key slot holds, for the entry TEXT: a to z
# upper-cased, code page 437.
compared() {
  printf '%s' "$1" | tr a-z A-Z | iconv -f UTF-8 -t CP437
}

# The entry field as it shows with TEXT typed: a block a character.
typed_field() {
  field="[" n=0
  length=$(compared "$1" | wc -c)
  while [ $n -lt 15 ]; do
    if [ $n -lt "$length" ]; then field="$field█"; else field="$field░"; fi
    n=$((n + 1))
  done
  echo "$field]"
}

# Types TEXT and Enter: its blocks must show in the field, then the field empty
# again, the lock still there. refused_entry TEXT
refused_entry() {
  field=$(typed_field "$1")
  type_keys_qemu "$1"
  screen_shows "$field" 120 || { echo "the typed blocks did not show"; return 1; }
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
