# shellcheck shell=sh
# Sourced by console_in_qemu.sh: the screen as a person sees it, from qemu's own
# screen dumps. Each boot's guest draws a chart of every glyph and the 16 colours
# (console_check vcsa chart) on tty8, where no getty ever starts, with a known
# code page 437 font: the PC's own, as the VGA card has it before anything loads
# a font (saved before udev starts, and so before console-setup or a frame
# buffer), or the one the lock builds for the cell from the guest's console-setup
# VGA fonts. Every later dump of the boot is read cell by cell with that chart.

# Puts the chart, its fonts and the lock picture as a terminal takes it (to see
# what the check makes of it in a console's own font) into the guest tree GUEST,
# with the probe's chart commands and the unit that saves the VGA card's font.
# install_chart GUEST
install_chart() {
  share="$1/usr/local/share/console-probe"
  mkdir -p "$share"
  "$check" vcsa chart "$share/chart.vcsa"
  "$check" text first "$share/picture.txt"
  for cell in 8x16 16x32; do
    "$check" font "$1/usr/share/consolefonts" "${cell%x*}" "${cell#*x}" "$share/cp437-$cell.psf" ||
      fail "no code page 437 font of $cell for the chart"
  done
  cat >"$1/usr/local/sbin/console-probe-chart" <<'CHART'
#!/bin/sh
# chart FONT: the chart on tty8 with the known font named (boot: the VGA card's),
# shown for a screen dump, tty1's font kept; chart-end: tty1 shown again.
case $1 in
  chart)
    case $2 in
      boot) font=/run/console-probe/boot-font.psf ;;
      *) font=/usr/local/share/console-probe/$2.psf ;;
    esac
    setfont -C /dev/tty1 -O /run/console-probe/tty1.psf
    setfont -C /dev/tty8 "$font"
    printf '\033[?25l\033[H\033[2J' >/dev/tty8
    cat /usr/local/share/console-probe/chart.vcsa >/dev/vcsa8
    chvt 8
    echo "chart shown on $(stty -F /dev/tty8 size)" ;;
  chart-end)
    chvt 1
    # VGA text mode has one font for all consoles: tty1's own goes back.
    for console in /sys/class/vtconsole/vtcon*; do
      if [ "$(cat "$console/bind")" = 1 ] && grep -q VGA "$console/name"; then
        setfont -C /dev/tty1 /run/console-probe/tty1.psf
      fi
    done
    echo "chart gone" ;;
esac
CHART
  chmod +x "$1/usr/local/sbin/console-probe-chart"
  cat >"$1/etc/systemd/system/console-probe-boot-font.service" <<'UNIT'
[Unit]
DefaultDependencies=no
Before=sysinit.target systemd-udev-trigger.service
[Service]
Type=oneshot
ExecStart=/bin/sh -c 'mkdir -p /run/console-probe && setfont -C /dev/tty8 -O /run/console-probe/boot-font.psf'
[Install]
WantedBy=sysinit.target
UNIT
  systemctl --root="$1" --quiet enable console-probe-boot-font.service
}

# Waits until qemu has written its screen dump to FILE whole, as long as it
# takes qemu to take the command.
dump_screen() {
  rm -f "$1"
  echo "screendump $1" >&7
  i=0
  while "$check" seen first "$1" "$1" | grep -q "is no screen dump"; do
    i=$((i + 1))
    [ $i -lt 300 ] || { echo "qemu wrote no screen dump"; return 1; }
    sleep 0.1
  done
}

# The boot's chart in FILE: drawn in the guest with $chart_font (boot,
# cp437-8x16 or cp437-16x32: the font the lock must show on this boot), dumped
# once it reads as a chart. One that cannot be read is kept as
# BOOT-chart-unread.ppm. tty1 is shown again either way, for the keys typed next.
take_chart() {
  ask "chart $chart_font"
  drawn=$(cat "$work/answer")
  read=no
  deadline=$(($(date +%s) + 30))
  while dump_screen "$1"; do
    "$check" seen first "$1" "$1" >"$work/chart.txt"
    grep -q " cells wrong" "$work/chart.txt" && { read=yes; break; }
    [ "$(date +%s)" -lt "$deadline" ] || break
  done
  ask chart-end
  [ $read = yes ] && return 0
  echo "the chart ($drawn) was not read: $(tail -n 1 "$work/chart.txt")"
  mv "$1" "${1%.ppm}-unread.ppm" 2>/dev/null
  return 1
}

# Takes qemu's screen dump into $work/screens/BOOT-NAME.ppm and reads it cell by
# cell, glyphs and colours, with the boot's chart: the lock's SCENARIO (first,
# refused or halt) must show. A few seconds for the frame buffer to draw tty1
# again after the chart. seen_is SCENARIO NAME
seen_is() {
  chart="$work/screens/$boot-chart.ppm"
  [ -e "$chart" ] || take_chart "$chart" || return 1
  dump="$work/screens/$boot-$2.ppm"
  deadline=$(($(date +%s) + 5))
  while dump_screen "$dump" || return 1; ! out=$("$check" seen "$1" "$chart" "$dump"); do
    [ "$(date +%s)" -lt "$deadline" ] || break
  done
  echo "$out"
  echo "$out" | grep -q " 0 cells wrong"
}

# Numbered lines written to tty1 before the lock, for the console's scrollback to
# hold, and the probe's "scroll LINES": tty1's view moved as Shift+Page Up moves it
# (back when negative), by the console's own request and so with no key the lock
# would read; it answers with what the console then shows (/dev/vcsa, the shown
# console as viewed). Both opened without becoming anyone's terminal.
# install_scrollback GUEST
install_scrollback() {
  cat >"$1/usr/local/sbin/console-probe-before-lock" <<'LINES'
#!/usr/bin/perl
sysopen(my $tty, "/dev/tty1", 01 | 0400) or die "tty1: $!";
print $tty "before the lock $_\n" for 1 .. 200;
LINES
  cat >"$1/usr/local/sbin/console-probe-scroll" <<'SCROLL'
#!/usr/bin/perl
# TIOCLINUX's TIOCL_SCROLLCONSOLE: a byte 13, then a signed int of lines.
sysopen(my $tty, "/dev/tty1", 02 | 0400) or die "tty1: $!";
ioctl($tty, 0x541C, pack("C x3 l", 13, $ARGV[0])) or die "scroll: $!";
SCROLL
  chmod +x "$1/usr/local/sbin/console-probe-before-lock" "$1/usr/local/sbin/console-probe-scroll"
  cat >"$1/etc/systemd/system/console-probe-before-lock.service" <<'UNIT'
[Unit]
DefaultDependencies=no
After=local-fs.target systemd-vconsole-setup.service console-probe-boot-font.service
Before=tgwguard@tty1.service
[Service]
Type=oneshot
ExecStart=/usr/local/sbin/console-probe-before-lock
[Install]
WantedBy=sysinit.target
UNIT
  systemctl --root="$1" --quiet enable console-probe-before-lock.service
}

# Scrolls tty1's view back by LINES and takes qemu's screen dump as
# $work/screens/BOOT-NAME.ppm (what the console shows then as BOOT-NAME.txt), then
# scrolls it down again. Before the boot's chart: a switch of consoles empties
# the scrollback by itself. A dump that fails is found missing by seen_was.
# scrolled_back_dump LINES NAME
scrolled_back_dump() {
  ask "scroll -$1"
  sed -n 's/.*\(scrolled=[a-z]*\).*/\1/p' "$work/answer" >"$work/screens/$boot-$2.txt"
  sed -n 's/.*view=//p' "$work/answer" >"$work/view.hex"
  "$check" show "$work/view.hex" >>"$work/screens/$boot-$2.txt" || true
  dump_screen "$work/screens/$boot-$2.ppm" || true
  ask "scroll $1"
}

# The dump BOOT-NAME.ppm, taken earlier, read with the boot's chart: the lock's
# SCENARIO must show; what the console showed is printed when it differs.
# seen_was SCENARIO NAME
seen_was() {
  chart="$work/screens/$boot-chart.ppm"
  [ -e "$chart" ] || take_chart "$chart" || return 1
  grep -qx scrolled=yes "$work/screens/$boot-$2.txt" || { echo "tty1's view could not be scrolled"; return 1; }
  out=$("$check" seen "$1" "$chart" "$work/screens/$boot-$2.ppm") || {
    echo "$out"
    echo "the console showed (from /dev/vcsa):"
    sed '1,2d; /^ *$/d' "$work/screens/$boot-$2.txt" | head -n 4
    echo "$out" | tail -n 1
    return 1
  }
  echo "$out"
}
