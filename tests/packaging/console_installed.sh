# shellcheck shell=sh
# Sourced by console_in_qemu.sh: a second guest like an installed PC, with
# console-setup (its default font for a UTF-8 system: Uni2, 512 glyphs),
# keyboard-configuration, dbus and logind, and its boots. Each boot is judged from
# qemu's own screen dumps besides /dev/vcsa1.
#
#   installed-text   VGA text mode, quiet: the console's 512-glyph font replaced for
#                    the lock and given back after it, the picture in 16 colours
#                    with its own glyphs, the picture mended after console-setup
#                    loads its font again, and after a message written over it;
#                    a reboot, and the picture mended and seen again
#   installed-splash  a 1280x800 frame buffer with plymouth's splash (quiet splash)
#   installed-quiet   the same, quiet alone: plymouth runs all the same
#                    Both: the picture shown, as seen too, a wrong and a right
#                    password taken, the login prompt reached
#   installed-latin  VGA text mode, quiet, console-setup's charmap ISO-8859-15
#                    (each byte a character of its own; console-setup turns the
#                    console's UTF-8 off): the picture exact, as seen too, after
#                    console-setup loads its font and after a wrong entry; UTF-8
#                    during the lock; the lock killed and the next one's picture;
#                    the console's own mode back when a lock ends

# Makes the installed guest's disks (disk.img, its kernel and initial ramdisk)
# from a base of its own: $work/installed with console-setup's charmap UTF-8 for
# the boots that need it, $work/installed-latin with ISO-8859-15 for
# installed-latin; the probe is the one in the test's guest tree GUEST.
# make_installed_guest GUEST
make_installed_guest() {
  packages=systemd-sysv,udev,linux-image-amd64,libsodium23,libtinfo6,$guest_sound,kbd,console-setup-linux
  packages=$packages,console-setup,keyboard-configuration,dbus,plymouth,plymouth-themes
  make_guest_base "$work/base-installed-$guest_codename" "$packages"
  note "installing the package into a copy of the installed guest"
  installed="$work/guest-installed"
  install_guest "$build" "$work/base-installed-$guest_codename" "$installed" "$password"
  systemctl --root="$installed" --quiet enable tgwguard@tty1.service
  echo tgwguard-installed >"$installed/etc/hostname"
  echo "/dev/vda / ext4 rw 0 1" >"$installed/etc/fstab"
  cp "$1/usr/local/sbin/console-probe" "$1/usr/local/sbin/console-probe-chart" "$installed/usr/local/sbin/"
  cp "$1/etc/systemd/system/console-probe.service" "$1/etc/systemd/system/console-probe-boot-font.service" \
    "$installed/etc/systemd/system/"
  cp -a "$1/usr/local/share/console-probe" "$installed/usr/local/share/"
  systemctl --root="$installed" --quiet enable console-probe.service console-probe-boot-font.service
  cat >"$installed/usr/local/sbin/console-probe-more" <<'MORE'
#!/bin/sh
case $1 in
  loaded) if [ -e /run/console-setup/font-loaded ]; then echo loaded=yes; else echo loaded=no; fi ;;
  scribble) printf '\r\nA message written to the console\r\n' >/dev/tty1 && echo written ;;
  # The lock picture written to tty1 as a terminal takes it, in the console's own font.
  paint) cat /usr/local/share/console-probe/picture.txt >/dev/tty1 && echo painted ;;
  # tty1 cleared first, so that nothing of this boot's screen is read as the next one's.
  reboot) printf '\033[H\033[2J' >/dev/tty1 && systemctl --no-block reboot && echo rebooting ;;
  # The lock killed, so that it can give nothing back itself; its pid.
  kill) kill -KILL "$(pidof -s tgwguard)" && echo killed ;;
  lock) echo "pid=$(pidof -s tgwguard)" ;;
  cpu)
    # The guest's uptime and the lock's CPU time so far (user and system, in ms).
    set -- $(sed 's/^.*) //' "/proc/$(pidof -s tgwguard)/stat")
    echo "uptime=$(cut -d' ' -f1 /proc/uptime) cpu_ms=$(( ($12 + $13) * 1000 / $(getconf CLK_TCK) ))" ;;
esac
MORE
  chmod +x "$installed/usr/local/sbin/console-probe-more"
  # Plymouth's splash from the initial ramdisk, as a desktop install has it.
  chroot "$installed" plymouth-set-default-theme spinner
  case " $boots " in *" installed-latin "*)
    cp -a "$installed" "$installed-latin"
    # debootstrap's own default, so common on systems made so.
    installed_image "$installed-latin" ISO-8859-15 "$work/installed-latin" ;;
  esac
  case " $boots " in *" installed-text "* | *" installed-splash "* | *" installed-quiet "*)
    # What Debian's installer leaves on a UTF-8 system: console-setup picks its font.
    installed_image "$installed" UTF-8 "$work/installed" ;;
  esac
  rm -rf "$installed"
}

# Sets console-setup's charmap in the installed guest's tree TREE, makes its
# initial ramdisk again and its disk in DISK_DIR. installed_image TREE CHARMAP DISK_DIR
installed_image() {
  sed -i "s/^CHARMAP=.*/CHARMAP=\"$2\"/; s/^CODESET=.*/CODESET=\"guess\"/" "$1/etc/default/console-setup"
  chroot "$1" setupcon --save-only >"$1.setupcon.log" 2>&1 ||
    { cat "$1.setupcon.log" >&2; fail "setupcon in the installed guest"; }
  rm -f "$1.setupcon.log"
  chroot "$1" update-initramfs -u >"$1.initramfs.log" 2>&1 ||
    { cat "$1.initramfs.log" >&2; fail "update-initramfs in the installed guest"; }
  rm -f "$1.initramfs.log"
  mkdir -p "$3"
  make_guest_image "$1" "$3"
}

# The console's font has GLYPHS glyphs (from the probe's last screen).
font_glyphs_are() {
  echo "font $font"
  [ "${font##*x}" = "$1" ]
}

# Waits until console-setup has loaded its font on the consoles (its udev rule
# leaves /run/console-setup/font-loaded), then until tty1 shows the lock's picture
# again, mended without a key.
mended_after_font_load() {
  deadline=$(($(date +%s) + 120))
  until ask loaded && grep -q "loaded=yes" "$work/answer"; do
    [ "$(date +%s)" -lt "$deadline" ] || { echo "console-setup never loaded its font"; return 1; }
  done
  mended_within 10 "after console-setup loaded its font"
}

# Asks the probe to write a line over tty1 and waits for the picture to come back.
mended_after_message() {
  ask scribble >/dev/null
  mended_within 10 "after a message on tty1"
}

# Waits up to LIMIT seconds (a limit for a broken repair, the guest's clock being
# slower than ours under emulation) until tty1 holds the first picture again.
mended_within() {
  deadline=$(($(date +%s) + $1))
  while take_screen; ! "$check" picture first "$work/screen.hex" >/dev/null; do
    [ "$(date +%s)" -lt "$deadline" ] || {
      keep_screen "not-mended"
      echo "the picture was not mended $2:"
      "$check" picture first "$work/screen.hex"
      return 1
    }
  done
  echo "the picture mended $2"
}

# The lock waits at its entry for 60 s of the guest's time while nothing is
# typed; its CPU time meanwhile is printed, a figure and no check (the emulated
# guest is no measure of speed). The picture must be whole after it.
quiet_minute() {
  ask cpu
  start=$(sed -n 's/.*uptime=\([0-9]*\).* cpu_ms=\([0-9]*\).*/\1 \2/p' "$work/answer")
  deadline=$(($(date +%s) + 300))
  while take_screen; ask cpu; now=$(sed -n 's/.*uptime=\([0-9]*\).* cpu_ms=\([0-9]*\).*/\1 \2/p' "$work/answer")
        [ "${now% *}" -lt $((${start% *} + 60)) ]; do
    [ "$(date +%s)" -lt "$deadline" ] || { echo "the guest's clock did not go on"; return 1; }
  done
  whole=0
  "$check" picture first "$work/screen.hex" || whole=$?
  echo "the lock's CPU time at its entry: $((${now#* } - ${start#* })) ms in $((${now% *} - ${start% *})) s of the guest"
  return $whole
}

boot_installed_text() {
  note "installed-text: booting the installed guest in VGA text mode, quiet ($accel)"
  # No splash here: that is a boot of its own.
  disk_dir="$work/installed"
  on_reboot=reset
  boot_guest installed-text "quiet nomodeset plymouth.enable=0"
  disk_dir=
  on_reboot=
  # The lock's code page 437 font for VGA text mode's 8x16 cells.
  chart_font=cp437-8x16
  wait_for_text "Enter Password:" 900
  wait_for_text "[░░░░░░░░░░░░░░░]" 120
  check_that "the console-setup font loaded and the picture mended" mended_after_font_load
  check_that "the picture at first paint" picture_is first
  check_that "a font of 256 glyphs during the lock" font_glyphs_are 256
  check_that "the picture as seen, in 16 colours" seen_is first first
  check_that "a message over the picture mended without a key" mended_after_message
  check_that "the picture after a minute at the entry" quiet_minute
  check_that "the picture as seen after a minute" seen_is first minute
  check_that "a wrong entry typed and taken" wrong_entry
  check_that "the picture after a wrong entry" picture_is refused
  check_that "the picture as seen after a wrong entry" seen_is refused refused
  type_keys_qemu "$password"
  press_enter
  wait_for_text "login:" 300
  keep_screen login
  check_that "console-setup's font of 512 glyphs back after the unlock" font_glyphs_are 512
  check_that "the picture in console-setup's font of 512 glyphs is seen as wrong" seen_wrong_in_own_font
  note "installed-text: rebooting the guest"
  ask reboot >/dev/null
  wait_for_text "Enter Password:" 900
  wait_for_text "[░░░░░░░░░░░░░░░]" 120
  check_that "after a reboot: the console-setup font loaded and the picture mended" mended_after_font_load
  check_that "the picture after a reboot" picture_is first after-reboot
  check_that "the picture as seen after a reboot" seen_is first after-reboot
  end_guest
}

# The lock picture written to tty1 while console-setup's own font is loaded, as
# the lock showed it before it loaded its own (the font's 512 glyphs leave 8
# colours, and it has no half blocks): the check must find its cells wrong.
seen_wrong_in_own_font() {
  ask paint >/dev/null
  if out=$(seen_is first own-font); then
    echo "$out"
    echo "the picture in a 512-glyph font was seen as right"
    return 1
  fi
  echo "$out"
  echo "$out" | grep -q " cells wrong"
}

# boot_installed_splash NAME KERNEL_ARGUMENTS
boot_installed_splash() {
  note "$1: booting the installed guest on a 1280x800 frame buffer with plymouth, $2 ($accel)"
  disk_dir="$work/installed"
  boot_guest "$1" "$2 video=1280x800"
  disk_dir=
  chart_font=cp437-16x32
  wait_for_text "Enter Password:" 900
  wait_for_text "[░░░░░░░░░░░░░░░]" 120
  check_that "the picture at first paint" picture_is first
  check_that "the picture as seen" seen_is first first
  check_that "a wrong entry typed and taken" wrong_entry
  check_that "the picture after a wrong entry" picture_is refused
  check_that "the picture as seen after a wrong entry" seen_is refused refused
  type_keys_qemu "$password"
  press_enter
  check_that "the right password lets the logins in" screen_shows "login:" 300
  keep_screen login
  end_guest
}

# The console decodes UTF-8 (yes) or not (no), as the probe finds it.
console_decodes_utf8() {
  ask utf8
  cat "$work/answer"
  grep -q "^utf8=$1 " "$work/answer"
}

lock_pid() {
  ask lock
  sed -n 's/.*pid=\([0-9]*\).*/\1/p' "$work/answer"
}

# The lock on tty1 killed with SIGKILL, and the next one showing the picture
# (within two minutes, a limit for a loop that starts no lock).
killed_and_started_again() {
  before=$(lock_pid)
  ask kill >/dev/null
  deadline=$(($(date +%s) + 120))
  until now=$(lock_pid) && [ -n "$now" ] && [ "$now" != "$before" ] && take_screen &&
      "$check" picture first "$work/screen.hex" >/dev/null; do
    [ "$(date +%s)" -lt "$deadline" ] || { echo "no new lock showed the picture (lock ${now:-none})"; return 1; }
  done
  echo "the lock ($before) killed, and the next one ($now) shows the picture"
}

boot_installed_latin() {
  note "installed-latin: booting the installed guest with the charmap ISO-8859-15 in VGA text mode, quiet ($accel)"
  disk_dir="$work/installed-latin"
  boot_guest installed-latin "quiet nomodeset plymouth.enable=0"
  disk_dir=
  chart_font=cp437-8x16
  wait_for_text "Enter Password:" 900
  check_that "the console-setup font loaded and the picture mended" mended_after_font_load
  check_that "the picture at first paint" picture_is first
  check_that "the picture as seen" seen_is first first
  # The probe's character is written over the picture.
  check_that "the console decodes UTF-8 during the lock" console_decodes_utf8 yes
  check_that "the picture mended after the probe's character" mended_within 10 "after the probe's character"
  check_that "the lock killed and started again" killed_and_started_again
  check_that "the picture as seen after the lock was killed" seen_is first after-kill
  check_that "a wrong entry typed and taken" wrong_entry
  check_that "the picture after a wrong entry" picture_is refused
  check_that "the picture as seen after a wrong entry" seen_is refused refused
  # Looked at between two runs of the lock: the login's start resets the console
  # by its own rules (on Debian 13 it decodes UTF-8 at the login prompt, whatever
  # the charmap).
  ask pause >/dev/null
  check_that "the console's own mode back when the lock ends: no UTF-8" console_decodes_utf8 no
  ask resume >/dev/null
  check_that "the next lock shows the picture" mended_within 60 "by the next lock"
  type_keys_qemu "$password"
  press_enter
  wait_for_text "login:" 300
  keep_screen login
  end_guest
}
