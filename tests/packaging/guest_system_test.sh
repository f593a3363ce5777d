#!/bin/sh
# The QEMU tests' choice of mirror and release (guest_system.sh) on apt sources
# of both forms: the mirror is the first source of a Debian release's own suite
# with its main component, whatever else the sources hold; and a guest's release
# given by number or code name names its sound library's package.
#
#   tests/packaging/guest_system_test.sh FIXTURES
#
# FIXTURES holds one system's /etc per case (tests/packaging/fixtures/apt-sources).
set -eu
fixtures=$(cd "$1" && pwd)
. "$(dirname "$0")/common.sh"

failures=0
# case TGW_MIRROR expected (- for none)
while read -r case given expected; do
  [ "$given" = - ] && given=
  [ "$expected" = - ] && expected=
  # Run as the QEMU tests run it: with -e, where a command that fails ends a subshell.
  found=$(TGW_MIRROR=$given sh -eu -c '. "$1/common.sh"; . "$1/guest_system.sh"; debian_mirror "$2"' \
    - "$(dirname "$0")" "$fixtures/$case") || found="(failed)"
  if [ "$found" = "$expected" ]; then
    note "$case: ${found:-no mirror}"
  else
    echo "FAIL: $case: found \"$found\", expected \"$expected\"" >&2
    failures=$((failures + 1))
  fi
done <<'CASES'
deb822 - http://mirror.example.org/debian
one-line - http://mirror.example.org/debian/
one-line-in-list-d - http://ftp.example.net/debian
deb822-several - http://one.example.org/debian
own-codename - http://mirror.example.org/debian
none - -
deb822 http://given.example.org/debian http://given.example.org/debian
CASES

# release given: number code-name sound library
while read -r given number codename sound; do
  chosen=$(TGW_GUEST_RELEASE=$given sh -eu -c '. "$1/common.sh"; . "$1/guest_system.sh"
    choose_guest_release; echo "$guest_release $guest_codename $guest_sound"' - "$(dirname "$0")") ||
    chosen="(failed)"
  if [ "$chosen" = "$number $codename $sound" ]; then
    note "TGW_GUEST_RELEASE=$given: $chosen"
  else
    echo "FAIL: TGW_GUEST_RELEASE=$given chose \"$chosen\"" >&2
    failures=$((failures + 1))
  fi
done <<'CASES'
12 12 bookworm libasound2
bookworm 12 bookworm libasound2
13 13 trixie libasound2t64
trixie 13 trixie libasound2t64
CASES
if TGW_GUEST_RELEASE=11 sh -eu -c '. "$1/common.sh"; . "$1/guest_system.sh"; choose_guest_release' \
    - "$(dirname "$0")" 2>/dev/null; then
  echo "FAIL: TGW_GUEST_RELEASE=11 was taken" >&2
  failures=$((failures + 1))
fi

[ "$failures" = 0 ] || fail "$failures cases"
echo "guest system: passed"
