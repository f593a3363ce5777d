#!/bin/sh
# disk-keyscript: crypttab's keyscript for the encrypted root, run by the
# initramfs's cryptroot script, which pipes what it writes into cryptsetup. The
# lock paints its picture on the boot console and takes the password; the right
# entry, as the bytes its verifier compares, goes through descriptor 3 into that
# pipe and opens the disk. The lock is started again until it has taken the right
# one: four wrong entries halt it for good, so this script returns only with the
# right entry and nothing here ever reaches a shell.
#
# When the disk refused an entry the lock took (its slot was changed behind the
# lock's back), when the disk is missing or its header is damaged, the screen says
# so in one line and the system's own prompt asks from then on; none of it counts
# as a wrong entry.
set -u
program=${TGW_DISK_PROGRAM:-/usr/bin/tgwguard}
# util-linux's, which the hook puts beside this script.
setsid=${TGW_SETSID:-$(dirname "$0")/setsid}
run=${TGW_STATE_DIR:-/run/tgwguard}
askpass=${TGW_ASKPASS:-/lib/cryptsetup/askpass}
name=${CRYPTTAB_NAME:-root}
printk_file=${TGW_PRINTK:-/proc/sys/kernel/printk}
sysrq_file=${TGW_SYSRQ:-/proc/sys/kernel/sysrq}
umask 077
mkdir -p "$run"

# The boot console: the last one the kernel names (its primary, /dev/console,
# where the system's own prompt would ask too), tty0 being the virtual console in
# front (the first at boot). A serial line's terminal type is the serial unit's.
consoles=$(cat "${TGW_ACTIVE_CONSOLES:-/sys/class/tty/console/active}" 2>/dev/null)
console=${TGW_CONSOLE:-/dev/${consoles##* }}
case $console in
  /dev/tty0 | /dev/) console=/dev/tty1 ;;
esac
case $console in
  /dev/tty[0-9]*) TERM=linux ;;
  *) TERM=xterm ;;
esac
export TERM LC_CTYPE=C.UTF-8
unset LC_ALL

# The kernel writes to every console it names, the lock asks on one: a person
# at any of the others is told where, in one line. Each is written from a child
# of its own, away from the pipe into cryptsetup, for a serial port may hold its
# writer until its line is up.
tell_the_other_consoles() {
  # shellcheck disable=SC2086
  set -- $consoles
  while [ $# -gt 1 ]; do
    other=${TGW_DEVICES:-/dev}/$1
    shift
    [ -e "$other" ] || continue
    (
      exec >/dev/null 2>&1
      printf '\r\ntgwguard: the password of %s is asked on %s.\r\n' "$name" "${console#/dev/}" >"$other"
    ) &
  done
}

# Tells the fault on the console and hands the prompt to the system's own.
system_prompt() {
  printf '\r\ntgwguard: %s; the system'"'"'s prompt asks.\r\n' "$1" >"$console" 2>/dev/null
  : >"$run/disk-fallback.$name"
  rm -f "$run/disk-passed.$name"
  exec "$askpass" "Please unlock disk $name: "
}

[ ! -e "$run/disk-fallback.$name" ] || exec "$askpass" "Please unlock disk $name: "
if [ "${CRYPTTAB_TRIED:-0}" -gt 0 ] && [ -e "$run/disk-passed.$name" ]; then
  system_prompt "$name refused the lock's password"
fi
if [ ! -e "${CRYPTTAB_SOURCE:-}" ]; then
  system_prompt "the disk of $name is missing"
fi
if ! cryptsetup isLuks -- "$CRYPTTAB_SOURCE" 2>/dev/null; then
  system_prompt "$name has no readable LUKS header"
fi
if [ ! -x "$program" ]; then
  system_prompt "the initramfs has no lock"
fi

# Nothing writes over the picture and no SysRq key (the secure attention key among
# them, which kills everything with the console open) reaches the boot while the
# lock is shown; both are given back once it has been passed.
printk=$(cut -f1 "$printk_file" 2>/dev/null)
sysrq=$(cat "$sysrq_file" 2>/dev/null)
echo 1 >"$printk_file" 2>/dev/null
echo 0 >"$sysrq_file" 2>/dev/null
case $console in
  /dev/tty[0-9]*)
    modprobe -q pcspkr 2>/dev/null
    [ ! -e /etc/tgwguard/keymap.kmap.gz ] || loadkeys -q /etc/tgwguard/keymap.kmap.gz </dev/null >/dev/null 2>&1
    ;;
esac
# A boot splash holds the console and its keys: it is told to quit first.
if command -v plymouth >/dev/null && plymouth --ping 2>/dev/null; then plymouth quit 2>/dev/null; fi

tell_the_other_consoles
exec 3>&1
rm -f "$run/disk-passed.$name"
while :; do
  (
    exec <"$console" >"$console" 2>/dev/null
    stty sane -echo 2>/dev/null
    [ "$(stty size 2>/dev/null)" != "0 0" ] || stty rows 25 cols 80 2>/dev/null
    TGWGUARD_KEY_FD=3 exec "$setsid" --ctty --wait "$program"
  ) && break
  # Told in the kernel's log, not over the picture.
  echo "tgwguard: the lock ended with status $?; starting it again" >/dev/kmsg 2>/dev/null
  sleep 1
done
exec 3>&-
# The logins' lock asks no second time in this boot (see tgwguard-disk).
: >"$run/disk-passed.$name"
[ -z "$printk" ] || echo "$printk" >"$printk_file" 2>/dev/null
[ -z "$sysrq" ] || echo "$sysrq" >"$sysrq_file" 2>/dev/null
exit 0
