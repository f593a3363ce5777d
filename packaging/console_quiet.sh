#!/bin/sh
# console-quiet hold|release INSTANCE
# Keeps the consoles quiet and the lock unbreakable while a lock is shown on any of
# them: kernel messages down to emergencies only, systemd's status lines off, and
# the kernel's SysRq keys off (the secure attention key SysRq+K among them, which
# kills every process with the console open; even a SysRq key that is not allowed
# prints a line on every console). The first lock to start saves the
# settings it changes, the last one to end puts them back, so that locks on several
# consoles at once leave them as they were. A setting this system does not have
# (a kernel without SysRq, no systemd) is skipped.
set -eu
# The run directory and what is saved in it are root's alone from the start.
umask 077
state=${TGW_STATE_DIR:-/run/tgwguard}/console-quiet
printk=${TGW_PRINTK:-/proc/sys/kernel/printk}
sysrq=${TGW_SYSRQ:-/proc/sys/kernel/sysrq}
cmdline=${TGW_CMDLINE:-/proc/cmdline}
system_conf=${TGW_SYSTEM_CONF:-/etc/systemd/system.conf}
usage() { echo "usage: $0 hold|release INSTANCE" >&2; exit 64; }
[ $# -eq 2 ] || usage

# The status mode systemd was started with: systemd.show_status= on the kernel's
# command line, else ShowStatus= of its configuration (drop-ins last), else what
# quiet makes of it (error), else yes.
configured_show_status() {
  mode=
  for conf in "$system_conf" "$system_conf".d/*.conf; do
    [ -r "$conf" ] || continue
    found=$(sed -n 's/^[[:space:]]*ShowStatus=[[:space:]]*\([a-z01]*\).*/\1/p' "$conf" | tail -n 1)
    [ -z "$found" ] || mode=$found
  done
  quiet=
  words=
  [ ! -r "$cmdline" ] || read -r words <"$cmdline" || true
  for word in $words; do
    case $word in
      systemd.show_status) mode=yes ;;
      systemd.show_status=*) mode=${word#*=} ;;
      quiet) quiet=yes ;;
    esac
  done
  [ -n "$mode" ] || { [ -n "$quiet" ] && mode=error; } || mode=yes
  case $mode in
    1 | true | on) mode=yes ;;
    0 | false | off) mode=no ;;
  esac
  echo "$mode"
}

# systemd's status output: "get" prints its mode (yes, no, auto, error), "set MODE"
# sets it. The manager's property tells only whether the output is on; where that
# agrees with the mode it was started with, that mode is the one in force. It is
# set over the system bus once that runs (asked only then: early in the boot a
# call would wait for the bus to start), else by the signals the manager takes at
# any time of the boot, SIGRTMIN+20 and SIGRTMIN+21 (54 and 55 with the C
# library's SIGRTMIN of 34; the shell's kill knows them only by number), which
# know only on and off: a mode that shows nothing until something goes wrong or
# is slow (auto, error) is nearest to off then. Fails where no systemd runs.
show_status() {
  if [ -n "${TGW_SHOW_STATUS:-}" ]; then
    "$TGW_SHOW_STATUS" "$@"
    return
  fi
  case $1 in
    get)
      on=$(systemctl show --property=ShowStatus --value 2>/dev/null) || return 1
      [ "$on" = yes ] || [ "$on" = no ] || return 1
      configured=$(configured_show_status)
      if [ "$configured" = yes ] || [ "$configured" = temporary ]; then was_on=yes; else was_on=no; fi
      if [ "$was_on" = "$on" ]; then echo "$configured"; else echo "$on"; fi
      ;;
    set)
      if systemctl is-active --quiet dbus.service dbus-broker.service 2>/dev/null &&
        busctl --timeout=5 call org.freedesktop.systemd1 /org/freedesktop/systemd1 \
          org.freedesktop.systemd1.Manager SetShowStatus s "$2" >/dev/null 2>&1; then
        return
      fi
      if [ "$2" = yes ]; then kill -54 1; else kill -55 1; fi
      ;;
  esac
}

# Saves the setting's file as NAME in the state, where this system has it.
save() {
  [ -e "$2" ] || return 0
  cat "$2" >"$state/$1.new"
  mv "$state/$1.new" "$state/$1"
}

# Puts back what NAME saved, and forgets it.
give_back() {
  [ -e "$state/$1" ] || return 0
  [ ! -e "$2" ] || cat "$state/$1" >"$2"
  rm -f "$state/$1"
}

mkdir -p "$state"
exec 9>"$state/lock"
flock 9
case "$1" in
  hold)
    if ! ls "$state"/shown.* >/dev/null 2>&1; then
      # A hold cut short leaves nothing saved that a later one would take as its own.
      trap 'rm -f "$state"/printk "$state"/sysrq "$state"/show-status "$state"/*.new' EXIT
      save printk "$printk"
      save sysrq "$sysrq"
      if show_status get >"$state/show-status.new"; then
        mv "$state/show-status.new" "$state/show-status"
      else
        rm -f "$state/show-status.new"
      fi
      : >"$state/shown.$2"
      trap - EXIT
    fi
    : >"$state/shown.$2"
    [ ! -e "$printk" ] || echo 1 >"$printk"
    [ ! -e "$sysrq" ] || echo 0 >"$sysrq"
    [ ! -e "$state/show-status" ] || show_status set no
    ;;
  release)
    rm -f "$state/shown.$2"
    for other in "$state"/shown.*; do
      [ -e "$other" ] && exit 0
    done
    if [ -e "$state/show-status" ]; then
      show_status set "$(cat "$state/show-status")"
      rm -f "$state/show-status"
    fi
    give_back sysrq "$sysrq"
    give_back printk "$printk"
    ;;
  *) usage ;;
esac
