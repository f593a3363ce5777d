#!/bin/sh
# cmake --install into a DESTDIR puts every file where the unit and the manual page
# say it is, for the build's own prefix and for another one, and the manual page
# renders without a warning.
set -eu
build=$1
. "$(dirname "$0")/common.sh"

default_prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")
for prefix in "$default_prefix" /opt/tgwguard; do
  note "prefix $prefix"
  dest="$scratch/dest$(echo "$prefix" | tr / _)"
  DESTDIR="$dest" cmake --install "$build" --prefix "$prefix" >/dev/null

  units="$dest$prefix/lib/systemd/system"
  unit="$units/tgwguard@.service"
  [ -f "$unit" ] || fail "no unit at $unit"
  [ -f "$units/tgwguard@ttyS0.service.d/serial-console.conf" ] || fail "no serial drop-in"
  # Every file the units' commands name (the commands and their arguments; the
  # console device aside), after the prefixes systemd knows.
  for file in "$unit" "$units/tgwguard-quiet@.service" "$units/tgwguard-console@.service"; do
    paths=$(sed -n 's/^Exec[A-Za-z]*=[-@:+!]*//p' "$file" | tr ' ' '\n' | grep '^/' | grep -v '^/dev/' |
      sort -u)
    [ -n "$paths" ] || fail "$file runs nothing"
    for path in $paths; do
      case $path in "$prefix"/*) ;; *) fail "$file names $path, outside $prefix" ;; esac
      [ -x "$dest$path" ] || fail "$file names $path, which was not installed"
    done
  done
  grep -qx "ExecStart=$prefix/lib/tgwguard/until-unlocked /dev/%I $prefix/bin/tgwguard" "$unit" ||
    fail "the unit does not run the program on its console"

  page="$dest$prefix/share/man/man1/tgwguard.1"
  [ -f "$page" ] || fail "no manual page at $page"
  # The paths the page lists under FILES, as the reader sees them.
  files=$(sed -n '/^\.SH FILES/,/^\.SH/{/^\.TP/{n;s/^\.I //p}}' "$page" | sed 's/\\://g; s/\\-/-/g')
  [ -n "$files" ] || fail "the page lists no files"
  for file in $files; do
    [ -e "$dest$file" ] || fail "the page lists $file, which was not installed"
  done
  echo "$files" | grep -qx "$prefix/bin/tgwguard" || fail "the page does not list the program"
  echo "$files" | grep -qx "$prefix/lib/systemd/system/tgwguard@.service" ||
    fail "the page does not list the unit"

  MANWIDTH=80 man --warnings -l "$page" >"$scratch/page" 2>"$scratch/warnings" ||
    fail "man could not render the page"
  [ ! -s "$scratch/warnings" ] || { cat "$scratch/warnings" >&2; fail "man warned"; }
  grep -q 'tgwguard - boot-time password lock for the text console' "$scratch/page" ||
    fail "the page has no NAME line"
  for heading in SYNOPSIS OPTIONS 'FIRST START' 'BREAK KEYS' 'EXIT STATUS' 'BOOT INTEGRATION' \
      RECOVERY FILES; do
    grep -qx "$heading" "$scratch/page" || fail "the page has no section $heading"
  done
done
echo "install layout: passed"
