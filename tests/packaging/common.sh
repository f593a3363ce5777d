# shellcheck shell=sh
# Shared by the packaging tests: a scratch folder that goes away, failing with a
# reason, and the program run in a real terminal (tmux) with keys typed into it.

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tgwguard-packaging.XXXXXX")
# One tmux server per program run, so that a new one never meets one going away.
terminal_runs=0
tmux_socket="tgwguard-packaging-$$-0"
cleanup() {
  while [ "$terminal_runs" -gt 0 ]; do
    tmux -L "tgwguard-packaging-$$-$terminal_runs" kill-server 2>/dev/null || true
    terminal_runs=$((terminal_runs - 1))
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
# A signal ends the script through its exit trap, so nothing is left behind.
trap 'exit 143' HUP INT TERM

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

note() {
  echo "-- $*"
}

# The 30 record bytes behind the first marker of a file, as hex.
record_of() {
  offset=$(LC_ALL=C grep -obUaP '\x96\x97\x98\x99' "$1" | head -n 1 | cut -d: -f1)
  [ -n "$offset" ] || { echo "no-record"; return; }
  od -An -tx1 -v -j $((offset + 4)) -N 30 "$1" | tr -d ' \n'
}

# The file with its record bytes blanked, for comparing everything but the record.
without_record() {
  offset=$(LC_ALL=C grep -obUaP '\x96\x97\x98\x99' "$1" | head -n 1 | cut -d: -f1)
  { head -c $((offset + 4)) "$1"; head -c 30 /dev/zero; tail -c +$((offset + 35)) "$1"; }
}

# Starts a command on an 80x25 terminal; its exit status lands in $scratch/status.
start_in_terminal() {
  rm -f "$scratch/status"
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
  terminal_runs=$((terminal_runs + 1))
  tmux_socket="tgwguard-packaging-$$-$terminal_runs"
  env TERM=xterm LC_ALL=C.UTF-8 tmux -u -L "$tmux_socket" -f /dev/null new-session -d -x 80 -y 25 -s lock \
    "LC_CTYPE=C.UTF-8 $*; echo \$? >'$scratch/status'; sleep 600"
}

screen_text() {
  tmux -L "$tmux_socket" capture-pane -p -t lock 2>/dev/null
}

# Waits (up to a minute, a limit for a hung program, not a speed check) until the
# screen holds the text.
wait_for_screen() {
  i=0
  while ! screen_text | grep -qF -- "$1"; do
    i=$((i + 1))
    [ $i -lt 600 ] || { screen_text >&2; fail "screen never showed: $1"; }
    sleep 0.1
  done
}

# Types the text and then Enter, as keys.
type_line() {
  tmux -L "$tmux_socket" send-keys -t lock -l -- "$1"
  tmux -L "$tmux_socket" send-keys -t lock Enter
}

type_keys() {
  tmux -L "$tmux_socket" send-keys -t lock -l -- "$1"
}

# Waits for the command to end and prints its exit status.
wait_for_status() {
  i=0
  while [ ! -s "$scratch/status" ]; do
    i=$((i + 1))
    [ $i -lt 600 ] || { screen_text >&2; fail "program never ended"; }
    sleep 0.1
  done
  cat "$scratch/status"
}

still_running() {
  [ ! -e "$scratch/status" ]
}

# Waits (up to a minute, a limit for a hung guest or program, not a speed check)
# until the terminal's screen passes the lock picture check ($checker), cell for
# cell with its colours; else fails with what the check found and WHY.
# wait_for_lock_picture WHY
# shellcheck disable=SC2154 # $checker is the sourcing test's
wait_for_lock_picture() {
  i=0
  until tmux -L "$tmux_socket" capture-pane -p -e -N -t lock >"$scratch/capture" &&
      "$checker" "$scratch/capture" >"$scratch/differences"; do
    i=$((i + 1))
    if [ $i -ge 600 ] || ! still_running; then
      cat "$scratch/differences" >&2
      fail "$1"
    fi
    sleep 0.1
  done
}

# Sets the password with the program's first setup: PASSWORD, then AGAIN (PASSWORD
# unless given) where it asks to verify it; the program must end with 0.
# set_password PROGRAM PASSWORD [AGAIN]
set_password() {
  start_in_terminal "$1"
  wait_for_screen "New Password:"
  type_line "$2"
  wait_for_screen "Verify Password:"
  type_line "${3-$2}"
  [ "$(wait_for_status)" = 0 ] || fail "setting the password with $1 did not end with 0"
}

# Packages the build folder as it stands (no build first, so that a tree whose other
# targets are broken still packages what was built). make_package BUILD OUT [VERSION]
make_package() {
  (cd "$1" && cpack -G DEB -B "$2" -D CPACK_INSTALL_CMAKE_PROJECTS= \
      -D CPACK_INSTALL_SCRIPTS="$(pwd)/cmake_install.cmake" \
      ${3:+-D CPACK_PACKAGE_VERSION="$3"}) >"$2.log" 2>&1 ||
    { cat "$2.log" >&2; fail "cpack of $1"; }
  rm -rf "$2/_CPack_Packages"
}

# Installs the tools named as command:package where the command is missing.
need_tools() {
  missing=
  for tool in "$@"; do
    command -v "${tool%%:*}" >/dev/null || missing="$missing ${tool#*:}"
  done
  [ -z "$missing" ] && return 0
  note "installing$missing"
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
}
