#!/bin/sh
# The Debian package in a scratch root (dpkg --root, its scripts run outside a
# chroot against DPKG_ROOT): a password set with the installed program survives an
# upgrade and a reinstall byte for byte, removal disables the unit and keeps the
# password aside until a purge, and a failed carry leaves the live program alone.
set -eu
build=$1
. "$(dirname "$0")/common.sh"

for tool in cpack dpkg dpkg-deb dpkg-shlibdeps systemctl tmux; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done

note "building the package as 1.0.0 and again as 1.0.1"
for version in 1.0.0 1.0.1; do
  make_package "$build" "$scratch/packages-$version" "$version"
done
old_package=$(ls "$scratch"/packages-1.0.0/tgwguard_1.0.0_*.deb)
new_package=$(ls "$scratch"/packages-1.0.1/tgwguard_1.0.1_*.deb)

[ "$(dpkg-deb -f "$new_package" Package)" = tgwguard ] || fail "package name"
[ "$(dpkg-deb -f "$new_package" Version)" = 1.0.1 ] || fail "package version"
dpkg-deb -f "$new_package" Description | head -n 1 |
  grep -qx 'Boot-time password lock for the text console' || fail "package description"
dpkg-deb -f "$new_package" Depends | grep -q libsodium || fail "no dependency on libsodium"

root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
# The scratch root has none of the libraries the package depends on.
in_root() {
  dpkg --root="$root" --log="$scratch/dpkg.log" --force-script-chrootless --force-depends \
    "$@" >"$scratch/dpkg.out" 2>&1
}
program="$root/usr/bin/tgwguard"
shipped="$root/usr/lib/tgwguard/tgwguard"
factory=$(printf '123456789012345678901234567890' | od -An -tx1 -v | tr -d ' \n')

strays_beside_program() {
  find "$root/usr/bin" -mindepth 1 -maxdepth 1 ! -name tgwguard -printf '%f\n'
}

expect_program_is_shipped_build_with() {
  [ "$(record_of "$program")" = "$1" ] || fail "$2: record is $(record_of "$program"), not $1"
  without_record "$program" >"$scratch/a"
  without_record "$shipped" >"$scratch/b"
  cmp -s "$scratch/a" "$scratch/b" || fail "$2: the live program is not the shipped build"
  [ "$(stat -c %a "$program")" = 700 ] || fail "$2: the live program is not mode 700 (root only)"
  [ -z "$(strays_beside_program)" ] || fail "$2: left beside the program: $(strays_beside_program)"
}

note "first install: the live program is the shipped build without a password"
in_root -i "$old_package" || { cat "$scratch/dpkg.out" >&2; fail "install of 1.0.0"; }
expect_program_is_shipped_build_with "$factory" "first install"
cp -p "$program" "$scratch/factory-program"

note "setting the password with the installed program"
# Verified in another letter case: the letter case of a password does not count.
set_password "$program" Gate42 gate42
password_record=$(record_of "$program")
[ "$password_record" != "$factory" ] || fail "first setup saved nothing"

systemctl --root="$root" --quiet enable tgwguard@tty1.service tgwguard@ttyS0.service
wants="$root/etc/systemd/system/getty.target.wants"
[ -L "$wants/tgwguard@tty1.service" ] && [ -L "$wants/tgwguard@ttyS0.service" ] ||
  fail "enabling made no links"
# The logins require this target, and it requires every enabled lock.
requires="$root/etc/systemd/system/tgwguard-unlocked.target.requires"
[ -L "$requires/tgwguard@tty1.service" ] && [ -L "$requires/tgwguard@ttyS0.service" ] ||
  fail "enabling did not make the logins wait for the locks"

# An older build differs from the new one; a longer file stands in for that here.
head -c 4096 /dev/urandom | tr -d '\226' >>"$program"

note "upgrade to 1.0.1 keeps the record and puts the new build in place"
in_root -i "$new_package" || { cat "$scratch/dpkg.out" >&2; fail "upgrade to 1.0.1"; }
expect_program_is_shipped_build_with "$password_record" "upgrade"
[ -L "$wants/tgwguard@tty1.service" ] || fail "upgrade disabled the unit"

note "the upgraded lock refuses a wrong password and takes the right one"
start_in_terminal "$program"
wait_for_screen "Enter Password:"
type_keys "wrong"
wait_for_screen "[█████░░░░░░░░░░]"
type_line ""
wait_for_screen "[░░░░░░░░░░░░░░░]"
still_running || fail "a wrong password ended the lock"
type_line "GATE42"
[ "$(wait_for_status)" = 0 ] || fail "the right password did not end the lock with 0"

note "reinstalling the same version keeps the record"
in_root -i "$new_package" || { cat "$scratch/dpkg.out" >&2; fail "reinstall"; }
expect_program_is_shipped_build_with "$password_record" "reinstall"

note "a live program the record cannot be taken from is left as it was"
cp -p "$program" "$scratch/live"
printf 'not a program' >"$program"
if in_root -i "$new_package"; then fail "an upgrade without a record to carry succeeded"; fi
[ "$(cat "$program")" = "not a program" ] || fail "the live program was replaced"
[ -z "$(strays_beside_program)" ] || fail "left beside the program: $(strays_beside_program)"
cp -p "$scratch/live" "$program"
in_root --configure -a || { cat "$scratch/dpkg.out" >&2; fail "configure after the fix"; }
expect_program_is_shipped_build_with "$password_record" "configure after the fix"

note "removal disables every instance and keeps the password aside"
in_root -r tgwguard || { cat "$scratch/dpkg.out" >&2; fail "remove"; }
links=$(find "$root/etc/systemd/system" -name 'tgwguard@*' 2>/dev/null)
[ -z "$links" ] || fail "removal left enabled units: $links"
[ ! -e "$program" ] || fail "removal left the live program"
[ ! -e "$root/usr/lib/systemd/system/tgwguard@.service" ] || fail "removal left the unit"
[ "$(record_of "$root/var/lib/tgwguard/tgwguard")" = "$password_record" ] ||
  fail "removal did not keep the password"

note "installing again takes the password up"
in_root -i "$new_package" || { cat "$scratch/dpkg.out" >&2; fail "install after removal"; }
expect_program_is_shipped_build_with "$password_record" "install after removal"
[ ! -e "$root/var/lib/tgwguard/tgwguard" ] || fail "the kept program was left behind"

kept="$root/var/lib/tgwguard/tgwguard"
said() { grep -q -- "$1" "$scratch/dpkg.out" || { cat "$scratch/dpkg.out" >&2; fail "$2: not said: $1"; }; }

note "a reinstall over a program without a password takes up the kept one"
in_root -r tgwguard || { cat "$scratch/dpkg.out" >&2; fail "remove"; }
cp -p "$scratch/factory-program" "$program"
in_root -i "$new_package" || { cat "$scratch/dpkg.out" >&2; fail "install over a factory program"; }
expect_program_is_shipped_build_with "$password_record" "install over a factory program"
[ ! -e "$kept" ] || fail "the kept program was left behind though the live one holds its password"
said "$kept" "install over a factory program"

note "a symbolic link to a missing program gets the kept password, and says so"
in_root -r tgwguard || { cat "$scratch/dpkg.out" >&2; fail "remove"; }
ln -s "$scratch/moved-away" "$program"
in_root -i "$new_package" || { cat "$scratch/dpkg.out" >&2; fail "install over a dangling link"; }
[ ! -L "$program" ] || fail "the dangling link is still there"
expect_program_is_shipped_build_with "$password_record" "install over a dangling link"
said "symbolic link" "install over a dangling link"

note "two passwords: the live one is installed, the kept one stays, and both are named"
in_root -r tgwguard || { cat "$scratch/dpkg.out" >&2; fail "remove"; }
cp -p "$scratch/factory-program" "$program"
set_password "$program" Other7
other_record=$(record_of "$program")
in_root -i "$new_package" || { cat "$scratch/dpkg.out" >&2; fail "install with two passwords"; }
expect_program_is_shipped_build_with "$other_record" "install with two passwords"
[ "$(record_of "$kept")" = "$password_record" ] || fail "the kept password was not kept"
said "$kept" "install with two passwords"
said "installed the password of $program" "install with two passwords"
in_root -r tgwguard || { cat "$scratch/dpkg.out" >&2; fail "remove with a program kept"; }
[ "$(record_of "$kept")" = "$other_record" ] || fail "a removal did not keep the live password"
[ "$(record_of "$kept.1")" = "$password_record" ] || fail "a removal lost the password kept before"
said "$kept.1" "remove with a program kept"
in_root -i "$new_package" || { cat "$scratch/dpkg.out" >&2; fail "install after two removals"; }
expect_program_is_shipped_build_with "$other_record" "install after two removals"
[ "$(record_of "$kept.1")" = "$password_record" ] || fail "the older kept password was lost"
said "$kept.1" "install after two removals"

note "a symbolic link to a missing program with nothing kept fails the install"
in_root -P tgwguard || { cat "$scratch/dpkg.out" >&2; fail "purge"; }
ln -s "$scratch/moved-away" "$program"
if in_root -i "$new_package"; then fail "a dangling link got a program without a password"; fi
[ -L "$program" ] || fail "the dangling link was replaced"
said "symbolic link" "install over a dangling link with nothing kept"
rm -f "$program"
in_root --configure -a || { cat "$scratch/dpkg.out" >&2; fail "configure once the link is gone"; }
expect_program_is_shipped_build_with "$factory" "configure once the link is gone"

note "purge takes everything away"
in_root -P tgwguard || { cat "$scratch/dpkg.out" >&2; fail "purge"; }
[ ! -e "$program" ] && [ ! -e "$root/var/lib/tgwguard" ] || fail "purge left the program"
echo "package upgrade: passed"
