#!/bin/sh
# cmake --install into a DESTDIR, again and again: the program is readable by root
# only; installing over a program whose password is set keeps its record and says
# so; a program there that holds no record is left alone and the install fails,
# leaving nothing beside it.
set -eu
build=$1
. "$(dirname "$0")/common.sh"

dest="$scratch/dest"
prefix=/usr/local
program="$dest$prefix/bin/tgwguard"
factory=$(printf '123456789012345678901234567890' | od -An -tx1 -v | tr -d ' \n')
install_it() {
  set +e
  DESTDIR="$dest" cmake --install "$build" --prefix "$prefix" >"$scratch/install.out" 2>&1
  status=$?
  set -e
}
strays() { find "$dest$prefix/bin" -mindepth 1 -maxdepth 1 ! -name tgwguard -printf '%f\n'; }

note "a first install puts the program in place, readable by root only"
install_it
[ "$status" = 0 ] || { cat "$scratch/install.out" >&2; fail "first install"; }
[ "$(stat -c %a "$program")" = 700 ] || fail "the program is mode $(stat -c %a "$program"), not 700"
[ "$(record_of "$program")" = "$factory" ] || fail "a first install holds a password"

note "setting the password with the installed program"
set_password "$program" Gate42
password_record=$(record_of "$program")
[ "$password_record" != "$factory" ] || fail "first setup saved nothing"

note "installing again keeps the password and says so"
install_it
[ "$status" = 0 ] || { cat "$scratch/install.out" >&2; fail "second install"; }
[ "$(record_of "$program")" = "$password_record" ] || fail "installing again replaced the password"
grep -q "Kept the password record of $program" "$scratch/install.out" ||
  { cat "$scratch/install.out" >&2; fail "the install did not say that it kept the password"; }
[ "$(stat -c %a "$program")" = 700 ] || fail "the program is mode $(stat -c %a "$program") after an install"
without_record "$program" >"$scratch/a"
without_record "$build/tgwguard.as-built" >"$scratch/b"
cmp -s "$scratch/a" "$scratch/b" || fail "the program installed again is not the build"
[ -z "$(strays)" ] || fail "left beside the program: $(strays)"

note "the installed program locks with the kept password"
start_in_terminal "$program"
wait_for_screen "Enter Password:"
type_line "gate42"
[ "$(wait_for_status)" = 0 ] || fail "the kept password did not unlock"

note "a program without a record is left as it was and the install fails"
printf 'not a program' >"$program"
install_it
[ "$status" != 0 ] || fail "an install over a program without a record succeeded"
[ "$(cat "$program")" = "not a program" ] || fail "the program without a record was replaced"
grep -q "could not be kept" "$scratch/install.out" || { cat "$scratch/install.out" >&2; fail "no reason given"; }
[ -z "$(strays)" ] || fail "left beside the program: $(strays)"

note "a symbolic link to a missing program is left as it was and the install fails"
rm -f "$program"
ln -s "$scratch/moved-away/tgwguard" "$program"
install_it
[ "$status" != 0 ] || fail "an install over a dangling link put a program without a password there"
[ -L "$program" ] && [ "$(readlink "$program")" = "$scratch/moved-away/tgwguard" ] ||
  fail "the dangling link was replaced"
tr -s " \n" "  " <"$scratch/install.out" | grep -q "symbolic link" || { cat "$scratch/install.out" >&2; fail "no reason given"; }
[ -z "$(strays)" ] || fail "left beside the program: $(strays)"
echo "install again: passed"
