# shellcheck shell=sh
# Sourced by disk_in_qemu.sh: the test-only probe of the disk test's guest, in
# its initramfs and in the booted system, never part of the package. It answers
# "NUMBER WHAT" on the second serial port with "NUMBER ... end": screen (the
# frame buffer's size, or none, and the console in front, /dev/vcsa, as hex), chart boot (console_seen.sh's chart,
# drawn on tty8 in the font the console has), chart FONT (drawn in the known
# font FONT, for a frame buffer), chart-end, mapper (the device-mapper devices),
# where (initramfs or system), shell (the shells that run), and the commands
# of the booted system below.

# Puts the probe, its chart and the unit and initramfs scripts that start it
# into the guest tree GUEST. add_disk_probe GUEST
add_disk_probe() {
guest=$1
install_chart "$guest"
cat >"$guest/usr/local/sbin/disk-test-probe" <<'PROBE'
#!/bin/sh
stty -F /dev/ttyS1 raw -echo 115200 2>/dev/null
exec 3<>/dev/ttyS1
where=system
[ ! -e /conf/initramfs.conf ] || where=initramfs
while read -r number what <&3; do
  case $what in
    screen)
      fb=$(tr , x </sys/class/graphics/fb0/virtual_size 2>/dev/null || echo none)
      echo "$number fb=$fb vcsa=$(od -An -tx1 -v /dev/vcsa | tr -d ' \n') end" >&3 ;;
    "chart boot")
      printf '\033[?25l\033[H\033[2J' >/dev/tty8
      cat /usr/local/share/console-probe/chart.vcsa >/dev/vcsa8
      chvt 8
      echo "$number chart shown end" >&3 ;;
    "chart "*)
      # In a known font, on a frame buffer, whose consoles each have their own.
      mkdir -p /run/console-probe
      echo "$number $(/usr/local/sbin/console-probe-chart $what 2>&1 | tr '\n' ' ') end" >&3 ;;
    chart-end)
      if [ -e /run/console-probe/tty1.psf ]; then
        echo "$number $(/usr/local/sbin/console-probe-chart chart-end 2>&1 | tr '\n' ' ') end" >&3
      else
        chvt 1
        echo "$number chart gone end" >&3
      fi ;;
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
add_probe_unit "$guest" disk-test-probe
# In the initramfs: started first, ended before the system takes over.
mkdir -p "$guest/etc/initramfs-tools/hooks" "$guest/etc/initramfs-tools/scripts/init-top" \
  "$guest/etc/initramfs-tools/scripts/init-bottom"
cat >"$guest/etc/initramfs-tools/hooks/disk-test-probe" <<'HOOK'
#!/bin/sh
[ "${1:-}" = prereqs ] && exit 0
. /usr/share/initramfs-tools/hook-functions
copy_file probe /usr/local/sbin/disk-test-probe
copy_file probe /usr/local/sbin/console-probe-chart
for file in /usr/local/share/console-probe/*; do copy_file chart "$file"; done
copy_exec /usr/bin/setfont /bin/setfont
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
}
