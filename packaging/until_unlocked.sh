#!/bin/sh
# until-unlocked TERMINAL PROGRAM
# Runs the lock on TERMINAL again and again until it ends with status 0. systemd
# fails the logins' starts as soon as the start of the lock's unit fails, so the
# unit must not fail before it is unlocked: this loop is what the unit runs. A lock
# that was killed, failed or lost its terminal (hung up) is started again on the
# terminal opened anew.
#
# The loop itself never holds the terminal open and is not in its session: the
# secure attention key kills every process that has the console open, and the loop
# must outlive it to start the lock again. Each run of the lock gets a session of
# its own with the terminal as its controlling terminal, so that the break keys
# and a hang-up reach the lock as signals. A virtual console resets its modes,
# echo on, when its last user closes it and when it is hung up, which the kernel
# does when the leader of its session ends. So that it stays without echo from the
# end of one run into the next, from the first run on a helper holds it open out
# of that key's reach (tgwguard-hold-terminal), and each run's session is led by a
# helper that outlives the lock and ends without a hang-up
# (tgwguard-console-session).
set -u
[ $# -eq 2 ] || { echo "usage: $0 TERMINAL PROGRAM" >&2; exit 64; }
terminal=$1
program=$2
pause=${TGW_RESTART_PAUSE:-1}

helpers=$(dirname "$0")
holder=
case $terminal in
  /dev/tty[0-9]*) console=yes session="$helpers/tgwguard-console-session" ;;
  *) console=no session="setsid --ctty --wait" ;;
esac

# Lets the terminal go once the lock is passed: the login after it gets the
# console as the driver resets it.
release() {
  [ -z "$holder" ] || { kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; }
  holder=
}

# Stopping the unit ends the loop with the lock.
trap 'release; exit 143' TERM

# The lock keeps a pseudo-terminal's wrong entries and halt for as long as this
# loop runs, not only for one run's session: it finds the loop by this.
TGWGUARD_LOOP=$$
export TGWGUARD_LOOP

# A virtual console's bells sound through the PC speaker's driver, which udev
# loads only later in the boot: the lock's first beep would go unheard. A
# blacklist of it is kept.
[ $console = no ] || modprobe --quiet --use-blacklist pcspkr 2>/dev/null || true

# One password per boot: the encrypted root was opened at the lock's own picture
# in the initramfs (which marks it so under /run), and the owner did not ask for
# the logins' lock as well (tgwguard-disk enable --ask-at-logins).
disk_marks=${TGW_STATE_DIR:-/run/tgwguard}
if ls "$disk_marks"/disk-passed.* >/dev/null 2>&1 && [ ! -e "${TGW_ASK_AT_LOGINS:-/etc/tgwguard/ask-at-logins}" ]; then
  echo "$0: the lock opened the encrypted root at boot; the logins are let in" >&2
  exit 0
fi

first=yes
waiting=no
while :; do
  [ $first = yes ] || sleep "$pause"
  first=no
  # Opening a missing device node would create a plain file in its place: wait for
  # the device instead.
  if [ ! -c "$terminal" ]; then
    [ $waiting = yes ] || echo "$0: waiting for the terminal $terminal" >&2
    waiting=yes
    continue
  fi
  waiting=no
  # Held again should the holder have gone; it turns echo off as it opens the console.
  if [ $console = yes ] && { [ -z "$holder" ] || ! kill -0 "$holder" 2>/dev/null; }; then
    "$helpers/tgwguard-hold-terminal" "$terminal" &
    holder=$!
  fi
  # A boot splash holds the consoles, reads their keys and sets their modes: it is
  # told to quit before the lock paints (and so leaves the console for the run).
  if plymouth --ping 2>/dev/null; then
    plymouth quit 2>/dev/null || echo "$0: the boot splash would not quit" >&2
  fi
  # In a subshell that becomes the lock: the shell would hold a command's
  # redirections open itself for as long as the command runs. The terminal is
  # opened for reading first, which never creates a file, then again for reading
  # and writing through that descriptor.
  (
    exec 3<"$terminal" 0<>/proc/self/fd/3 1>&0 3<&-
    # Nothing typed at the locked console is ever shown: echo goes off first, and
    # stays off between two runs, as the lock gives back what it was given.
    stty -echo 2>/dev/null
    # A killed lock leaves its terminal as it had set it. A terminal that does not
    # know its size (a serial line) is given the lock's 80x25; a serial port
    # forgets it when its last user closes it, so it is set here, kept open.
    stty sane -echo 2>/dev/null
    [ "$(stty size 2>/dev/null)" != "0 0" ] || stty rows 25 cols 80
    # shellcheck disable=SC2086
    exec $session "$program"
  ) && { release; exit 0; }
  echo "$0: the lock on $terminal ended with status $?; starting it again" >&2
done
