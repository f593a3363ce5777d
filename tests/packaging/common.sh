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

# This machine's own Debian mirror, or TGW_MIRROR.
debian_mirror() {
  echo "${TGW_MIRROR:-$( (sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources
                          sed -n 's/^deb  *\(\[[^]]*\]  *\)\{0,1\}\([^ ]*\).*/\2/p' /etc/apt/sources.list
                         ) 2>/dev/null | grep -v security | head -n 1)}"
}

# A Debian 12 base system in BASE with the packages (comma separated), made once.
# make_guest_base BASE PACKAGES
make_guest_base() {
  [ -e "$1/.complete" ] && return 0
  mirror=$(debian_mirror)
  [ -n "$mirror" ] || fail "no Debian mirror found; give one in TGW_MIRROR"
  note "debootstrap of the guest from $mirror (once)"
  rm -rf "$1"
  mkdir -p "$(dirname "$1")"
  debootstrap --variant=minbase --include="$2" bookworm "$1" "$mirror" >"$1.log" 2>&1 ||
    { tail -n 20 "$1.log" >&2; fail "debootstrap"; }
  touch "$1/.complete"
}

# Copies BASE to GUEST with the package built from BUILD installed and its
# password set (the guest's program, run on this machine's terminal, saves into
# its own file). install_guest BUILD BASE GUEST PASSWORD
install_guest() {
  rm -rf "$3" "$3.package"
  make_package "$1" "$3.package"
  cp -a "$2" "$3"
  cp "$3".package/tgwguard_*.deb "$3/tmp/tgwguard.deb"
  chroot "$3" dpkg -i /tmp/tgwguard.deb >"$3.dpkg.log" 2>&1 ||
    { cat "$3.dpkg.log" >&2; fail "dpkg -i in the guest"; }
  rm -rf "$3/tmp/tgwguard.deb" "$3.package"
  set_password "$3/usr/bin/tgwguard" "$4"
}

# The guest's disk in WORK (disk.img, 2 GB, ext4) made from the tree GUEST, with
# its kernel and initial ramdisk beside it (vmlinuz, initrd.img) for qemu to boot
# directly; the tree goes once it is in the disk. make_guest_image GUEST WORK
make_guest_image() {
  note "making the disk"
  kernel=$(ls "$1"/boot/vmlinuz-* 2>/dev/null | head -n 1)
  initrd=$(ls "$1"/boot/initrd.img-* 2>/dev/null | head -n 1)
  [ -n "$kernel" ] && [ -n "$initrd" ] || fail "no kernel or initial ramdisk in $1/boot"
  cp "$kernel" "$2/vmlinuz"
  cp "$initrd" "$2/initrd.img"
  rm -f "$2/disk.img"
  truncate -s 2G "$2/disk.img"
  mkfs.ext4 -q -F -d "$1" "$2/disk.img"
  rm -rf "$1"
}
