#!/bin/sh
# tgwguard-bootmenu as installed (cmake --install into a stand-in system), run in a
# real terminal (tmux) with the keys typed there, against stand-ins of GRUB's tools
# on PATH (bootmenu_fakes) that work on the stand-in system. Each refusal changes no
# file of it; closing writes the user and the verifier made from what was typed
# (never seen on the screen, nor in the arguments or environment of the tool that
# made it), marks the normal entries alone --unrestricted, and `open` gives every
# file back exactly. cmake --install and the package's postinst name an open menu
# once, and only then.
set -eu
build=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
lock_password=Gate42
menu_password='Menu-pass 7!'

template="$scratch/template"
DESTDIR="$template" cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; fail "cmake --install"; }
grep -q "boot menu" "$scratch/install.log" && fail "the install named a boot menu where there is no GRUB"
set_password "$template/usr/bin/tgwguard" "$lock_password"

# Debian's scripts as far as the tool sees them: the header, the Linux entries
# with the ids 10_linux gives them, and another system's entry.
mkdir -p "$template/etc/grub.d" "$template/boot/grub" "$template/proc"
printf '#!/bin/sh\necho "set default=0"\n' >"$template/etc/grub.d/00_header"
cat >"$template/etc/grub.d/10_linux" <<'LINUX'
#!/bin/sh
cat <<'ENTRIES'
menuentry 'Debian GNU/Linux' --class debian --class gnu-linux --class gnu --class os $menuentry_id_option 'gnulinux-simple-5f1e' {
	linux	/boot/vmlinuz-6.1.0-13-amd64 root=UUID=5f1e ro quiet
}
submenu 'Advanced options for Debian GNU/Linux' $menuentry_id_option 'gnulinux-advanced-5f1e' {
	menuentry 'Debian GNU/Linux, with Linux 6.1.0-13-amd64' --class debian --class gnu-linux --class gnu --class os $menuentry_id_option 'gnulinux-6.1.0-13-amd64-advanced-5f1e' {
		linux	/boot/vmlinuz-6.1.0-13-amd64 root=UUID=5f1e ro quiet
	}
	menuentry 'Debian GNU/Linux, with Linux 6.1.0-13-amd64 (recovery mode)' --class debian --class gnu-linux --class gnu --class os $menuentry_id_option 'gnulinux-6.1.0-13-amd64-recovery-5f1e' {
		linux	/boot/vmlinuz-6.1.0-13-amd64 root=UUID=5f1e ro single
	}
}
ENTRIES
LINUX
printf '#!/bin/sh\necho "menuentry '"'"'Windows Boot Manager'"'"' \\$menuentry_id_option '"'"'osprober-chain-1'"'"' {"\necho "}"\n' \
  >"$template/etc/grub.d/30_os-prober"
chmod 0755 "$template"/etc/grub.d/*
echo "BOOT_IMAGE=/boot/vmlinuz-6.1.0-13-amd64 root=UUID=5f1e ro quiet" >"$template/proc/cmdline"
PATH="$here/bootmenu_fakes:$PATH" TGWGUARD_BOOTMENU_ROOT="$template" update-grub
default_path=$PATH

# Every file of the boot configuration with its mode and contents.
snapshot() {
  (cd "$1" && find etc boot -printf '%p %m\n' 2>/dev/null | sort && find etc boot -type f -exec sha256sum {} + | sort)
}

screen_joined() {
  tmux -L "$tmux_socket" capture-pane -p -J -t lock 2>/dev/null
}

# run_tool SYSTEM PATH ARGUMENTS [FIRST AGAIN]: the tool run in the terminal, the
# two passwords typed where it asks; its exit status in $got (not in a subshell:
# the terminal's server is the caller's).
run_tool() {
  system=$1 path=$2 arguments=$3
  start_in_terminal "env TGWGUARD_BOOTMENU_ROOT='$system' PATH='$path' $system/usr/sbin/tgwguard-bootmenu $arguments"
  if [ $# -ge 5 ]; then
    wait_for_screen "Boot menu password:"
    type_line "$4"
    wait_for_screen "Boot menu password again:"
    type_line "$5"
  fi
  got=$(wait_for_status)
}

# The refusals: case | how the system differs | first | again | status | what is said.
# "-" types nothing (nothing is asked).
without_update_grub="$scratch/without-update-grub"
mkdir -p "$without_update_grub"
ln -s "$here/bootmenu_fakes/grub-mkpasswd-pbkdf2" "$here/bootmenu_fakes/grub-script-check" "$without_update_grub/"
n=0
while IFS='|' read -r name change first again status said; do
  n=$((n + 1))
  system="$scratch/case$n"
  cp -a "$template" "$system"
  path="$here/bootmenu_fakes:$default_path"
  case $change in
    kernel-direct) echo "root=/dev/vda rw console=ttyS0" >"$system/proc/cmdline" ;;
    no-grub-files) rm -rf "$system/boot/grub" "$system/etc/grub.d" ;;
    no-update-grub) path="$without_update_grub:$default_path" ;;
    fail-*) touch "$system/$change" ;;
    linux-off) chmod 0644 "$system/etc/grub.d/10_linux" ;;
  esac
  before=$(snapshot "$system")
  if [ "$first" = - ]; then
    run_tool "$system" "$path" close
  else
    run_tool "$system" "$path" close "$first" "$again"
  fi
  [ "$got" = "$status" ] || { screen_joined >&2; fail "$name: status $got, not $status"; }
  screen_joined | grep -qF -- "$said" || { screen_joined >&2; fail "$name: the tool did not say \"$said\""; }
  [ "$(snapshot "$system")" = "$before" ] || fail "$name: the refusal changed the boot configuration"
  if [ "$first" != - ] && [ -n "$first" ] && screen_joined | grep -qF -- "$first"; then fail "$name: the password was shown"; fi
  note "$name: refused with status $status, nothing changed"
done <<'CASES'
started by a virtual machine's -kernel|kernel-direct|-|-|2|does not boot through GRUB: the running kernel was not started by GRUB
no GRUB installed|no-grub-files|-|-|2|does not boot through GRUB: there is no /boot/grub/grub.cfg
no update-grub|no-update-grub|-|-|2|does not boot through GRUB: update-grub is not installed
10_linux switched off by its owner|linux-off|-|-|1|/etc/grub.d/10_linux does not run, so the menu's Linux entries come from elsewhere
update-grub fails|fail-update-grub|Menu-pass 7!|Menu-pass 7!|3|update-grub failed: every file is back as it was
grub-script-check finds an error|fail-script-check|Menu-pass 7!|Menu-pass 7!|3|grub-script-check found an error in /boot/grub/grub.cfg: every file is back
typed differently twice|-|Menu-pass 7!|Menu-pass 8!|1|refused: the two passwords were not the same
an empty password|-|||1|refused: the password is empty
the lock's own password|-|Gate42|Gate42|1|refused: this is the lock's password
the lock's password in other letters' case|-|gATE42|gATE42|1|refused: this is the lock's password
a character GRUB cannot type|-|Menü-pass|Menü-pass|1|refused: GRUB's keyboard types only the printable ASCII
CASES

# Ctrl+C while the password is typed: the terminal gets its echo back and nothing
# changes. The shell around ignores it, as an interactive one survives it, so that
# it can show the terminal's modes after.
system="$scratch/interrupted"
cp -a "$template" "$system"
before=$(snapshot "$system")
start_in_terminal "trap '' INT; env TGWGUARD_BOOTMENU_ROOT='$system' PATH='$here/bootmenu_fakes:$default_path'" \
  "$system/usr/sbin/tgwguard-bootmenu close; echo \$? >'$scratch/interrupted.status'; stty -a >'$scratch/modes'"
wait_for_screen "Boot menu password:"
type_keys "half typed"
tmux -L "$tmux_socket" send-keys -t lock C-c
wait_for_status >/dev/null
[ "$(cat "$scratch/interrupted.status")" != 0 ] || fail "Ctrl+C at the password: the tool ended with 0"
grep -q '[^-]echo ' "$scratch/modes" || { cat "$scratch/modes" >&2; fail "Ctrl+C at the password left the terminal without echo"; }
[ "$(snapshot "$system")" = "$before" ] || fail "Ctrl+C at the password changed the boot configuration"
screen_joined | grep -qF "half typed" && fail "Ctrl+C at the password showed what was typed"
note "Ctrl+C at the password: echo given back, nothing changed"

# Closing for real, then opening again.
system="$scratch/closed"
cp -a "$template" "$system"
before=$(snapshot "$system")
linux_before=$(sha256sum <"$system/etc/grub.d/10_linux")
path="$here/bootmenu_fakes:$default_path"
run_tool "$system" "$path" "close" "$menu_password" "$menu_password"
[ "$got" = 0 ] || { screen_joined >&2; fail "close: status $got"; }
screen_joined | grep -qF "The boot menu is closed" || { screen_joined >&2; fail "close said nothing of the closed menu"; }
screen_joined | grep -qF -- "$menu_password" && fail "close showed the password"
cfg="$system/boot/grub/grub.cfg"
sum=$(printf '%s' "$menu_password" | sha512sum | cut -c1-64)
grep -qx 'set superusers="owner"' "$cfg" || fail "grub.cfg sets no boot-menu user owner"
# A submenu sees only exported variables: unexported, the advanced options' entries
# (recovery among them) and their editor would need no password.
[ "$(grep -A1 -x 'set superusers="owner"' "$cfg" | tail -n 1)" = "export superusers" ] ||
  fail "grub.cfg does not export the boot-menu user to the submenus"
grep -qx "password_pbkdf2 owner grub.pbkdf2.sha512.10000.$sum.$sum" "$cfg" ||
  fail "grub.cfg does not hold the verifier of the password typed"
for id in gnulinux-simple-5f1e gnulinux-advanced-5f1e gnulinux-6.1.0-13-amd64-advanced-5f1e; do
  [ "$(grep -c -- "--unrestricted \$menuentry_id_option '$id' {" "$cfg")" = 1 ] ||
    { cat "$cfg" >&2; fail "the normal entry $id is not once and --unrestricted"; }
done
for id in gnulinux-6.1.0-13-amd64-recovery-5f1e osprober-chain-1; do
  [ "$(grep -c -- "'$id' {" "$cfg")" = 1 ] || fail "the entry $id is not in grub.cfg once"
  grep -- "'$id' {" "$cfg" | grep -q -- --unrestricted && fail "the entry $id boots without the password"
done
[ "$(stat -c %a "$cfg")" = 600 ] || fail "grub.cfg holding the verifier is mode $(stat -c %a "$cfg")"
[ "$(stat -c %a "$system/etc/grub.d/01_tgwguard_users")" = 700 ] || fail "the users file is readable by others"
[ "$(sha256sum <"$system/etc/grub.d/10_linux")" = "$linux_before" ] || fail "10_linux was edited"
[ "$(stat -c %a "$system/etc/grub.d/10_linux")" = 644 ] || fail "10_linux still runs on its own"
[ ! -s "$system/mkpasswd-arguments" ] || fail "grub-mkpasswd-pbkdf2 was given arguments"
grep -qF -- "$menu_password" "$system/mkpasswd-environment" && fail "the password was in grub-mkpasswd-pbkdf2's environment"
rm "$system/mkpasswd-arguments" "$system/mkpasswd-environment"
note "close: user and verifier set, the normal entries alone --unrestricted, the password never shown"

run_tool "$system" "$path" status
[ "$got" = 0 ] && screen_joined | grep -qF "closed: boot-menu user owner" ||
  { screen_joined >&2; fail "status of the closed menu: $got"; }

# An upgrade that makes 10_linux run again lists its entries twice; status names
# it, and closing again (with a new password) mends it.
chmod 0755 "$system/etc/grub.d/10_linux"
update_grub_there() { PATH="$path" TGWGUARD_BOOTMENU_ROOT="$system" update-grub; }
update_grub_there
[ "$(grep -c "'gnulinux-simple-5f1e' {" "$cfg")" = 2 ] || fail "10_linux running again did not list its entries twice"
run_tool "$system" "$path" status
[ "$got" = 0 ] && screen_joined | grep -qF "/etc/grub.d/10_linux runs again and lists its entries twice" ||
  { screen_joined >&2; fail "status did not name 10_linux running again: $got"; }
second_password='Other menu 8'
run_tool "$system" "$path" "close" "$second_password" "$second_password"
[ "$got" = 0 ] || { screen_joined >&2; fail "closing again: status $got"; }
sum=$(printf '%s' "$second_password" | sha512sum | cut -c1-64)
grep -qx "password_pbkdf2 owner grub.pbkdf2.sha512.10000.$sum.$sum" "$cfg" || fail "closing again did not set the new password"
[ "$(grep -c "'gnulinux-simple-5f1e' {" "$cfg")" = 1 ] || fail "closing again left the entries twice"
grep "'gnulinux-simple-5f1e' {" "$cfg" | grep -q -- --unrestricted || fail "closing again left the first entry restricted"
[ "$(stat -c %a "$system/etc/grub.d/10_linux")" = 644 ] || fail "closing again left 10_linux running"
note "10_linux running again is named by status and mended by closing again, with a new password"

run_tool "$system" "$path" open
[ "$got" = 0 ] || { screen_joined >&2; fail "open: status $got"; }
[ "$(snapshot "$system")" = "$before" ] || fail "open did not give the boot configuration back exactly"
run_tool "$system" "$path" status
[ "$got" = 1 ] && screen_joined | grep -qF "open: anyone at the keyboard" ||
  { screen_joined >&2; fail "status of the open menu: $got"; }
run_tool "$system" "$path" open
[ "$got" = 1 ] || fail "open of a menu not closed: status $got"
[ "$(snapshot "$system")" = "$before" ] || fail "open of a menu not closed changed the configuration"
note "status tells closed from open; open gives every file back exactly"

# The install's notice: once where the menu sets no user, never where it does.
mkdir -p "$scratch/notice/boot/grub"
cp "$template/boot/grub/grub.cfg" "$scratch/notice/boot/grub/grub.cfg"
DESTDIR="$scratch/notice" cmake --install "$build" --prefix /usr >"$scratch/notice.log" 2>&1 ||
  { cat "$scratch/notice.log" >&2; fail "cmake --install"; }
[ "$(grep -c "the boot menu (GRUB) is open" "$scratch/notice.log")" = 1 ] ||
  { cat "$scratch/notice.log" >&2; fail "cmake --install did not name the open menu once"; }
grep -q "tgwguard-bootmenu close.*see tgwguard(1), BOOT MENU" "$scratch/notice.log" ||
  fail "the install's notice names neither the tool nor the manual's section"
cp "$cfg" "$scratch/notice/boot/grub/grub.cfg"
echo 'set superusers="owner"' >>"$scratch/notice/boot/grub/grub.cfg"
DESTDIR="$scratch/notice" cmake --install "$build" --prefix /usr >"$scratch/notice.log" 2>&1
grep -q "boot menu" "$scratch/notice.log" && fail "cmake --install named a closed menu"
note "cmake --install names the open menu once, and only then"

# The package's postinst, as dpkg runs it into another root, likewise.
cp -a "$template" "$scratch/package"
cp "$build/tgwguard.as-built" "$scratch/package/usr/lib/tgwguard/tgwguard"
for menu in open closed; do
  [ $menu = closed ] && echo 'set superusers="owner"' >>"$scratch/package/boot/grub/grub.cfg"
  DPKG_ROOT="$scratch/package" sh "$build/packaging/debian/postinst" configure >"$scratch/postinst.log" 2>&1 ||
    { cat "$scratch/postinst.log" >&2; fail "postinst configure"; }
  said=$(grep -c "the boot menu (GRUB) is open.*tgwguard-bootmenu close.*see tgwguard(1), BOOT MENU" "$scratch/postinst.log" || true)
  [ "$said" = "$([ $menu = open ] && echo 1 || echo 0)" ] ||
    { cat "$scratch/postinst.log" >&2; fail "postinst named the $menu menu $said times"; }
done
note "the package's postinst names the open menu once, and only then"
echo "boot menu tool: passed"
