#!/bin/sh
# The lock on a real Linux virtual console at boot: a small Debian system made
# with debootstrap, with the package installed and a password set, boots in
# qemu-system-x86_64 (software emulation) with the lock on tty1 of the VGA console.
# A test-only service in the guest reads tty1's screen cell by cell from
# /dev/vcsa1 and sends it over a second serial port; keys are typed through the
# qemu monitor; the PC speaker is recorded to a WAV file, and qemu's audio trace
# tells when the speaker sounds: the WAV holds only the sound itself, for qemu
# stops writing it while the speaker is off. The boots:
#
#   text      VGA text mode, quiet: the picture at first paint, there too with the
#             view scrolled back over 200 lines written before the lock (nothing
#             of them kept), and after a wrong entry, the hold against the secure
#             attention key, a wrong entry after something else turned the
#             console's UTF-8 off and that mode given back when the lock ends,
#             the unlock
#   graphics  frame buffer console (1280x800), not quiet: the console fitted to
#             80x25 during the lock, its beeps, two apart after a wrong entry, and
#             its own font and size back after the unlock
#   halt      frame buffer console, quiet: the halt screen and its siren, after
#             three wrong entries, a hang-up of the lock, and one more
#   keys      VGA text mode, quiet: the break traps by the PC's rule, Scroll Lock
#             holding nothing, no kernel key action, the keyboard given back
#             (console_keys_in_qemu.sh)
#   hold      VGA text mode, quiet: Scroll Lock in the halt holds neither the
#             screen nor the siren (console_keys_in_qemu.sh)
#   restarts  VGA text mode, quiet: keys typed in a steady stream while the lock
#             is ended by SIGTERM and by SIGKILL and started again are never shown
#             and none is taken by the next lock (console_restarts_in_qemu.sh)
#   ends      frame buffer console (1024x768), quiet: the picture in the middle
#             of a console its cells cannot make 80x25, its margins measured in
#             pixels; the lock's unit masked and killed whole, started again and
#             stopped: each time the console left blank, with its own keyboard
#             mode and font (console_ends_in_qemu.sh)
#
# and the three boots of a guest like an installed PC (console-setup with its
# default 512-glyph font, keyboard-configuration, dbus and logind, plymouth), in
# console_installed.sh. Between them the boots check that the console is 80x25 during
# the lock and has its own font and size back after it, and find the beeps and the
# siren in the speaker's recording.
#
# Besides /dev/vcsa1, the screen is judged from qemu's own screen dumps
# (console_seen.sh): at the first paint (in VGA text mode also with the view
# scrolled back), after a wrong entry, a minute later, after a reboot and at the
# halt. Each guest draws a chart of the 256 glyphs and the 16 colours on a spare
# console with a known code page 437 font (the VGA card's own, or the one the lock
# builds for the console's cells from console-setup's VGA fonts); every cell of a
# dump is read by it as a glyph in a foreground and a background colour and
# compared with the lock's screen, and a check that fails names the cells that
# differ. The picture written into the console in console-setup's own 512-glyph
# font must be seen as wrong.
#
#   tests/packaging/console_in_qemu.sh BUILD_DIR [WORK_DIR] [BOOT...]
#
# TGW_GUEST_RELEASE=12 or 13 chooses the guests' Debian release (by default this
# machine's own); the package is built for it (guest_system.sh).
# Runs as root; installs qemu-system-x86, debootstrap and e2fsprogs where missing,
# and fetches the guest's packages from this machine's Debian mirror (TGW_MIRROR
# overrides it). The base system is kept in WORK_DIR (default BUILD_DIR/console-test)
# for the next run; the guest, its disk and the recordings go when it ends. Screen
# dumps of every check are kept in WORK_DIR/screens.
set -eu
build=$(cd "$1" && pwd)
work=${2:-$build/console-test}
# Made absolute: the steps run from other folders.
mkdir -p "$work" && work=$(cd "$work" && pwd)
shift $(($# < 2 ? $# : 2))
boots=${*:-text graphics halt keys hold restarts ends installed-text installed-splash installed-quiet installed-latin}
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/guest_system.sh"
. "$(dirname "$0")/console_keys_in_qemu.sh"
. "$(dirname "$0")/console_restarts_in_qemu.sh"
. "$(dirname "$0")/console_ends_in_qemu.sh"
. "$(dirname "$0")/console_installed.sh"
. "$(dirname "$0")/console_seen.sh"
. "$(dirname "$0")/guest_checks.sh"
. "$(dirname "$0")/qemu_guest.sh"
check="$build/tests/packaging/console_check"
password=Gate42

[ "$(id -u)" = 0 ] || fail "run as root (debootstrap, chroot and mkfs need it)"
[ -x "$check" ] || fail "build console_check first (cmake --build $build --target console_check)"
need_tools qemu-system-x86_64:qemu-system-x86 debootstrap:debootstrap mkfs.ext4:e2fsprogs
choose_guest_release
note "guests of Debian $guest_release ($guest_codename)"

# Software emulation; TGW_ACCEL=kvm where the machine's own works.
accel=${TGW_ACCEL:-tcg}
finish() {
  stop_guest
  rm -rf "$work/guest" "$work/guest-installed" "$work/guest-installed-latin" "$work/installed" "$work/installed-latin" "$work"/disk*.img "$work"/*.wav "$work"/audio-*.log "$work/vmlinuz" "$work/initrd.img" "$work"/pipe.*
  cleanup
}
trap finish EXIT

mkdir -p "$work/screens"
rm -f "$work"/screens/*
make_guest_base "$work/base-$guest_codename" \
  systemd-sysv,udev,linux-image-amd64,libsodium23,libtinfo6,$guest_sound,kbd,console-setup-linux

note "installing the package into a copy of the guest and setting the password"
install_guest "$build" "$work/base-$guest_codename" "$work/guest" "$password"
guest="$work/guest"
systemctl --root="$guest" --quiet enable tgwguard@tty1.service
echo tgwguard-guest >"$guest/etc/hostname"
echo "/dev/vda / ext4 rw 0 1" >"$guest/etc/fstab"
# Test only, never part of the package: answers (each ending in " end")
# "NUMBER screen" with tty1's
# screen and "NUMBER font" with checksums of tty1's font and of tty2's, which is
# opened early in the boot: the frame buffer gives it its own font when it takes
# over, before the lock can change tty1's (a console opened later copies the
# font of the one shown).
cat >"$guest/usr/local/sbin/console-probe" <<'PROBE'
#!/bin/sh
: </dev/tty2
stty -F /dev/ttyS1 raw -echo 115200
exec 3<>/dev/ttyS1
while read -r number what <&3; do
  case $what in
    screen)
      fb=$(tr , x </sys/class/graphics/fb0/virtual_size 2>/dev/null || echo none)
      font=$(showconsolefont -C /dev/tty1 -i 2>/dev/null | sed 's/[^0-9][^0-9]*/ /g' | xargs | tr ' ' x)
      echo "$number fb=$fb font=$font vcsa=$(od -An -tx1 -v /dev/vcsa1 | tr -d ' \n') end" >&3 ;;
    font)
      setfont -C /dev/tty1 -O /run/probe-own.psf && setfont -C /dev/tty2 -O /run/probe-fresh.psf
      echo "$number own=$(md5sum </run/probe-own.psf | cut -c1-32) fresh=$(md5sum </run/probe-fresh.psf | cut -c1-32) end" >&3 ;;
    keys)
      # The task dump's lines in the kernel log, tty1's keyboard mode and echo.
      mode=$(kbd_mode -C /dev/tty1 2>&1 | tr -c 'A-Za-z0-9\n' _)
      echo "$number $(dmesg | grep -c ' task:') mode=$mode $(stty -F /dev/tty1 -a | grep -o -- '-\{0,1\}echo ' | head -n 1) end" >&3 ;;
    pause)
      # The loop stopped, its lock ended by SIGTERM: the gap between two runs, held open.
      loop=$(pgrep -f 'until-unlocked /dev/tty1')
      lock=$(pidof tgwguard)
      kill -STOP $loop
      kill -TERM $lock
      while [ -e "/proc/$lock/fd/0" ]; do sleep 0.1; done
      echo "$number paused $loop end" >&3 ;;
    resume)
      kill -CONT $(pgrep -f 'until-unlocked /dev/tty1')
      until [ -e "/proc/$(pidof -s tgwguard)/fd/0" ]; do sleep 0.1; done
      echo "$number resumed end" >&3 ;;
    vt)
      echo "$number $(cat /sys/class/tty/tty0/active) end" >&3 ;;
    scribble)
      # A message over the picture (console_ends_in_qemu.sh), to be mended.
      printf '\r\nA message written to the console\r\n' >/dev/tty1
      echo "$number written end" >&3 ;;
    unseen-end|stop|start)
      # The lock's unit ended (console_ends_in_qemu.sh), once for each request
      # however often it is asked: the unit's state, and its console unit's.
      if [ ! -e "/run/probe-done.$number" ]; then
        : >"/run/probe-done.$number"
        case $what in
          unseen-end)
            # A getty that came would reset the console itself: none may, so that
            # only what the package does is seen.
            systemctl mask --runtime --quiet getty@tty1.service autovt@tty1.service
            systemctl mask --runtime --quiet tgwguard@tty1.service
            # The lock's session leader killed first: the console hangs up, and
            # the lock, which can then give nothing back through it, ends by
            # itself (waited for up to 10 s). Its unit killed whole before the
            # loop starts the next.
            lock=$(pidof -s tgwguard)
            leader=$(ps -o sid= -p "$lock" | tr -d ' ')
            echo "unseen-end: lock $lock, its session's leader $leader" >/dev/kmsg
            kill -KILL "$leader"
            i=0
            while [ -e "/proc/$lock" ] && [ $i -lt 500 ]; do i=$((i + 1)); sleep 0.02; done
            [ ! -e "/proc/$lock" ] || echo "unseen-end: the lock did not end with its console hung up" >/dev/kmsg
            systemctl kill -s KILL tgwguard@tty1.service ;;
          stop) systemctl stop tgwguard@tty1.service ;;
          start)
            systemctl unmask --runtime --quiet tgwguard@tty1.service
            systemctl reset-failed tgwguard@tty1.service tgwguard-console@tty1.service
            systemctl start --no-block tgwguard@tty1.service ;;
        esac
        # Ended: both units inactive or failed, their last steps run.
        settled() { case $(systemctl show -P ActiveState "$1") in inactive | failed) ;; *) return 1 ;; esac; }
        i=0
        while [ $i -lt 300 ] && [ "$what" != start ] &&
            ! { settled tgwguard@tty1.service && settled tgwguard-console@tty1.service; }; do
          i=$((i + 1)); sleep 0.2
        done
        echo "$number lock=$(systemctl show -P ActiveState tgwguard@tty1.service)" \
          "console=$(systemctl show -P ActiveState tgwguard-console@tty1.service)" \
          "$(journalctl -b -q -o cat -u tgwguard-console@tty1 | tail -n 4 | tr '\n ' '|_') end" >&3
      fi ;;
    debug)
      # What the lock and the consoles are doing, for a check that failed.
      info=$( {
        ls -l /run/tgwguard
        for v in /sys/class/vtconsole/vtcon*; do echo "$v $(cat "$v/bind") $(cat "$v/name")"; done
        for p in $(pidof tgwguard); do grep -E 'State|SigCgt' "/proc/$p/status"; ls -l "/proc/$p/fd"; done
        stty -F /dev/tty1 size
        journalctl -b -u tgwguard@tty1 --no-pager | tail -n 30
        journalctl -b -u tgwguard-console@tty1 --no-pager | tail -n 10; journalctl -b --no-pager | grep -i -E "fbcon|bochs|vconsole|font|unseen-end" | head -24
      } 2>&1 | tr '\n' '|')
      echo "$number $info end" >&3 ;;
    utf8)
      # Whether tty1 decodes UTF-8: a two-byte character moves its cursor one
      # cell, else two; and the console's own mode as the lock keeps it.
      printf '\033[H\303\251' >/dev/tty1
      if [ "$(od -An -tu1 -j2 -N1 /dev/vcsa1 | tr -d ' ')" = 1 ]; then utf8=yes; else utf8=no; fi
      echo "$number utf8=$utf8 kept=$(cat /run/tgwguard/output-tty1 2>/dev/null || echo none) end" >&3 ;;
    eight-bit)
      # What console-setup sends for a charmap such as ISO-8859-15.
      printf '\033%%@' >/dev/tty1
      echo "$number sent end" >&3 ;;
    "scroll "*)
      # tty1's view scrolled, and what the console shows then (console_seen.sh).
      scrolled=no
      /usr/local/sbin/console-probe-scroll "${what#scroll }" && scrolled=yes
      echo "$number scrolled=$scrolled view=$(od -An -tx1 -v /dev/vcsa | tr -d ' \n') end" >&3 ;;
    "chart "*|chart-end)
      # The reference chart (console_seen.sh).
      echo "$number $(/usr/local/sbin/console-probe-chart $what) end" >&3 ;;
    *)
      # What a guest of another kind adds.
      [ -x /usr/local/sbin/console-probe-more ] &&
        echo "$number $(/usr/local/sbin/console-probe-more "$what" 2>&1 | tr '\n' '|') end" >&3 ;;
  esac
done
PROBE
chmod +x "$guest/usr/local/sbin/console-probe"
add_probe_unit "$guest" console-probe
install_chart "$guest"
install_scrollback "$guest"

add_restarts_probe "$guest"
case " $boots " in *" installed-"*) make_installed_guest "$guest" ;; esac
make_guest_image "$guest" "$work"

# --- one boot ---------------------------------------------------------------
# boot_guest NAME KERNEL_ARGUMENTS
boot_guest() {
  rm -f "$work/audio-$1.log"
  # Only the disk's copy of the system changes; each boot starts from the same one.
  images=${disk_dir:-$work}
  cp --sparse=always "$images/disk.img" "$work/disk-$1.img"
  # A boot that reboots the guest (on_reboot=reset) keeps the same qemu.
  start_guest "$1" -m 1024 -action "reboot=${on_reboot:-shutdown}" \
    -trace 'audio_timer_*' -msg timestamp=on -D "$work/audio-$1.log" \
    -kernel "$images/vmlinuz" -initrd "$images/initrd.img" -append "root=/dev/vda rw console=ttyS0 console=tty0 $2" \
    -drive "file=$work/disk-$1.img,format=raw,if=virtio"
}

end_guest() {
  quit_guest
  rm -f "$work/disk-$boot.img"
}

# Asks the guest's probe (WHAT: screen or font); its answer goes to
# $work/answer. Waits up to two minutes for it, then fails with qemu's screen
# dump kept.
ask() {
  probe_answer "$1" 120 || {
    echo "screendump $work/screens/$boot-no-answer.ppm" >&7
    fail "$boot: the probe never answered"
  }
}

# Takes the screen: $fb, $font, the dump in $work/screen.hex and the text in
# $work/screen.txt.
take_screen() {
  ask screen
  fb=$(sed -n 's/.*fb=\([^ ]*\).*/\1/p' "$work/answer")
  font=$(sed -n 's/.*font=\([^ ]*\).*/\1/p' "$work/answer")
  sed -n 's/.*vcsa=//p' "$work/answer" >"$work/screen.hex"
  "$check" show "$work/screen.hex" >"$work/screen.txt" || true
}

keep_screen() {
  cp "$work/screen.txt" "$work/screens/$boot-$1.txt"
  cp "$work/screen.hex" "$work/screens/$boot-$1.hex"
}

# Waits (up to LIMIT seconds of the guest's time, as a limit for a hung guest)
# until the screen text holds TEXT. wait_for_text TEXT LIMIT
wait_for_text() {
  deadline=$(($(date +%s) + $2))
  while take_screen; ! grep -qF -- "$1" "$work/screen.txt"; do
    [ "$(date +%s)" -lt "$deadline" ] || {
      keep_screen failed
      fail "$boot: the screen never showed \"$1\" (last in $work/screens/$boot-failed.txt)"
    }
  done
}

# picture_is SCENARIO [NAME]: the screen is the lock's in SCENARIO (first,
# refused or halt); kept as NAME.
picture_is() {
  keep_screen "${2:-$1}"
  "$check" picture "$1" "$work/screen.hex"
}

# The kernel takes the console over to the frame buffer during the boot, and the
# lock fits it to 80x25 with cells of 16x32 (or CELL); goes on after three minutes
# either way, for the checks to tell. wait_for_frame_buffer [CELL]
wait_for_frame_buffer() {
  deadline=$(($(date +%s) + 180))
  while take_screen; [ "$fb" = none ] || [ "${font%x*}" != "${1:-16x32}" ]; do
    [ "$(date +%s)" -lt "$deadline" ] || break
  done
}

console_size_is() {
  size=$(head -n 1 "$work/screen.txt")
  echo "console $size, font $font, frame buffer $fb"
  [ "$size" = "$1" ]
}

# Types a wrong password: the blocks must show in the field, and after Enter the
# field empty again. Goes on either way, so that the checks after it still run.
wrong_entry() {
  type_keys_qemu wrong
  typed=no
  screen_shows "[█████░░░░░░░░░░]" 60 && typed=yes
  press_enter
  screen_shows "[░░░░░░░░░░░░░░░]" 60 || { echo "the field was not emptied"; return 1; }
  [ $typed = yes ] || { echo "the typed blocks did not show in the field"; return 1; }
  echo "the typed blocks showed, and the field was emptied"
}

# The lock's beeps, each heard: one when the picture is first painted, and two
# after a wrong entry (the refusal and the repaint), the second at least 150 ms
# after the first. The WAV has no silence in it: qemu writes it only while the
# speaker sounds, so the three are one tone of the console's bell (750 Hz) three
# bells long. When each sounded is in qemu's audio trace, whose timer runs only
# while the speaker is on. beeps_in WAV TRACE ENTERED (the time the wrong entry
# began, in seconds)
beeps_in() {
  "$check" tones "$1" >"$work/tones.txt"
  echo "tones (start ms, ms, mean, lowest, highest Hz):"
  cat "$work/tones.txt"
  sed -n 's/^[0-9]*@\([0-9.]*\):audio_timer_\(start\|stop\).*/\1 \2/p' "$2" >"$work/sounds.txt"
  awk -v tones="$work/tones.txt" -v entered="$3" '
    BEGIN { while ((getline line < tones) > 0) { split(line, t, " "); if (t[4] > 600 && t[5] < 900) bell += t[2] } }
    $2 == "start" { on = $1 }
    $2 == "stop" && on {
      printf "the speaker on at %.3f s for %d ms\n", on - entered, ($1 - on) * 1000
      if (($1 - on) * 1000 > 400) long++
      if (on < entered) before++
      else { if (after && (on - last) * 1000 >= 150) apart = 1; last = on; after++ }
      on = 0
    }
    END {
      printf "%d beeps before the wrong entry, %d after, %d longer than a bell, %d ms of bell tone\n",
        before, after, long, bell
      exit (before == 1 && after == 2 && apart && !long && bell >= 100 * (before + after)) ? 0 : 1
    }' "$work/sounds.txt"
}

# The probe's answer to "font": tty1's font is the one a fresh console gets.
own_font_back() {
  echo "$1"
  own=${1#own=}
  own=${own%% *}
  [ -n "$own" ] && [ "$own" = "${1##*fresh=}" ]
}

no_login_for() {
  deadline=$(($(date +%s) + $1))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    take_screen
    if grep -q "login:" "$work/screen.txt"; then keep_screen login-while-held; echo "login prompt while held"; return 1; fi
  done
  echo "no login prompt for $1 s"
}

# --- the boots ----------------------------------------------------------------
for boot in $boots; do
  case $boot in
    text)
      note "text: booting in VGA text mode, quiet ($accel)"
      boot_guest text "quiet nomodeset"
      # The console keeps its own font: the VGA card's.
      chart_font=boot
      wait_for_text "Enter Password:" 900
      wait_for_text "[░░░░░░░░░░░░░░░]" 120
      check_that "the picture at first paint" picture_is first
      scrolled_back_dump 60 scrolled-back
      check_that "the picture as seen at first paint" seen_is first first
      check_that "the picture as seen scrolled back, nothing from before the lock" seen_was first scrolled-back
      check_that "the console 80x25 during the lock" console_size_is 80x25
      check_that "a wrong entry typed and taken" wrong_entry
      check_that "the picture after a wrong entry" picture_is refused
      check_that "the picture as seen after a wrong entry" seen_is refused refused
      echo "sendkey alt-sysrq-k" >&7
      check_that "the secure attention key lets no login in" no_login_for 30
      take_screen
      check_that "the lock is shown again after the secure attention key" picture_is first after-sak
      # Something else turns the console's UTF-8 off while the lock shows, as
      # console-setup does for a charmap such as ISO-8859-15.
      ask eight-bit >/dev/null
      check_that "a wrong entry typed and taken after the console's UTF-8 was turned off" wrong_entry
      check_that "the picture after that wrong entry" picture_is refused eight-bit
      ask pause >/dev/null
      check_that "that mode, the console's own, back when the lock ends: no UTF-8" console_decodes_utf8 no
      ask resume >/dev/null
      check_that "the next lock shows the picture" mended_within 60 "by the next lock"
      type_keys_qemu "$password"
      press_enter
      wait_for_text "login:" 300
      keep_screen login
      check_that "the console its own size after the unlock" console_size_is 80x25
      end_guest
      ;;
    graphics)
      note "graphics: booting on a 1280x800 frame buffer, not quiet ($accel)"
      boot_guest graphics "video=1280x800"
      chart_font=cp437-16x32
      wait_for_text "Enter Password:" 900
      wait_for_frame_buffer
      check_that "the console 80x25 on the frame buffer during the lock" console_size_is 80x25
      check_that "the picture at first paint" picture_is first
      check_that "the picture as seen at first paint" seen_is first first
      entered=$(date +%s.%N)
      check_that "a wrong entry typed and taken" wrong_entry
      check_that "the picture after a wrong entry" picture_is refused
      check_that "the picture as seen after a wrong entry" seen_is refused refused
      type_keys_qemu "$password"
      press_enter
      wait_for_text "login:" 300
      keep_screen login
      check_that "the console its own size after the unlock" console_size_is 160x50
      ask font
      check_that "the console its own font after the unlock" own_font_back "$(cat "$work/answer")"
      if echo "$results" | grep -q '^FAIL graphics'; then
        ask debug
        tr '|' '\n' <"$work/answer" >"$work/screens/graphics-debug.txt"
      fi
      end_guest
      check_that "one beep at the first paint and two apart after the wrong entry" \
        beeps_in "$work/speaker-graphics.wav" "$work/audio-graphics.log" "$entered"
      ;;
    halt)
      note "halt: booting on a 1280x800 frame buffer, quiet ($accel)"
      boot_guest halt "quiet video=1280x800"
      chart_font=cp437-16x32
      wait_for_text "Enter Password:" 900
      wait_for_frame_buffer
      wait_for_text "[░░░░░░░░░░░░░░░]" 120
      check_that "the picture as seen at first paint" seen_is first first
      for attempt in 1 2 3; do check_that "wrong entry $attempt typed and taken" wrong_entry; done
      # The count is the console's, not one run's: the next run goes on counting.
      check_that "the lock hung up after three wrong entries runs again" hung_up_and_started_again
      type_keys_qemu wrong
      screen_shows "[█████░░░░░░░░░░]" 60 || true
      press_enter
      check_that "the fourth wrong entry, in the next run, halts" screen_shows "System Halted" 120
      wait_for_text "System Halted" 120
      check_that "the halt screen" picture_is halt
      check_that "the halt screen as seen" seen_is halt halt
      # Until the recording holds the siren's first sweeps (8 s of 16-bit stereo).
      enough=$(($(stat -c %s "$work/speaker-halt.wav") + 8 * 44100 * 4))
      deadline=$(($(date +%s) + 300))
      while [ "$(stat -c %s "$work/speaker-halt.wav")" -lt "$enough" ] && [ "$(date +%s)" -lt "$deadline" ]; do
        take_screen
      done
      end_guest
      check_that "the siren in the speaker" siren_in "$work/speaker-halt.wav"
      ;;
    keys) keys_boot ;;
    hold) hold_boot ;;
    restarts) restarts_boot ;;
    ends) ends_boot ;;
    installed-text) boot_installed_text ;;
    installed-splash) boot_installed_splash installed-splash "quiet splash" ;;
    installed-quiet) boot_installed_splash installed-quiet "quiet" ;;
    installed-latin) boot_installed_latin ;;
    *) fail "no boot named $boot" ;;
  esac
done

echo "$results" | sed '/^$/d'
if echo "$results" | grep -q '^FAIL'; then
  echo "console in qemu (Debian $guest_release guests): failed (screen dumps in $work/screens)"
  exit 1
fi
echo "console in qemu (Debian $guest_release guests): passed"
