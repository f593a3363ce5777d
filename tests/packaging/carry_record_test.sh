#!/bin/sh
# tgwguard-carry-record FROM INTO on program files made to measure: the record
# behind FROM's first marker lands behind INTO's first marker, nothing else of INTO
# changes, and files without a whole record are refused untouched.
set -eu
tool=$1
. "$(dirname "$0")/common.sh"

marker='\226\227\230\231'
factory='123456789012345678901234567890'
password_record='Vsalt+digest~0123456789ABCDE\000X'

# make_file NAME MODE LEAD RECORD [TAIL...]: LEAD filler bytes, the marker, RECORD
# (printf escapes), then each TAIL piece the same way.
make_file() {
  name=$1 mode=$2 lead=$3 record=$4
  shift 4
  {
    head -c "$lead" /dev/zero | tr '\0' 'e'
    printf "$marker$record"
    for piece in "$@"; do printf "$piece"; done
  } >"$scratch/$name"
  chmod "$mode" "$scratch/$name"
}

run_tool() {
  set +e
  "$tool" "$@" 2>"$scratch/errors"
  status=$?
  set -e
}

expect_status() {
  [ "$status" -eq "$1" ] || fail "$2: status $status, not $1 ($(cat "$scratch/errors"))"
}

strays() {
  ls -A "$scratch" | grep -v -x -e from -e into -e errors -e into.before || true
}

note "the record is carried between files of different layouts, and only it changes"
make_file from 0644 100 "$password_record" 'trailer'
make_file into 0755 20000 "$factory" 'more bytes after the record'
cp -p "$scratch/into" "$scratch/into.before"
cp -p "$scratch/from" "$scratch/from.before"
run_tool "$scratch/from" "$scratch/into"
expect_status 0 "carry"
[ "$(record_of "$scratch/into")" = "$(record_of "$scratch/from")" ] || fail "record not carried"
without_record "$scratch/into" >"$scratch/a"
without_record "$scratch/into.before" >"$scratch/b"
cmp -s "$scratch/a" "$scratch/b" || fail "bytes outside the record changed"
cmp -s "$scratch/from" "$scratch/from.before" || fail "FROM was changed"
[ "$(stat -c %a "$scratch/into")" = 755 ] || fail "mode of INTO not kept"
rm -f "$scratch/a" "$scratch/b" "$scratch/from.before"
[ -z "$(strays)" ] || fail "temporary files left: $(strays)"

note "a record already in place leaves INTO's file as it is"
inode=$(stat -c %i "$scratch/into")
run_tool "$scratch/from" "$scratch/into"
expect_status 0 "same record"
[ "$(stat -c %i "$scratch/into")" = "$inode" ] || fail "INTO replaced for nothing"

note "only the first marker counts, in FROM and in INTO"
make_file from 0644 10 "$password_record" "$marker$factory"
make_file into 0755 10 "$factory" "$marker$factory"
run_tool "$scratch/from" "$scratch/into"
expect_status 0 "first marker"
[ "$(record_of "$scratch/into")" = "$(record_of "$scratch/from")" ] || fail "first record not carried"
tail -c 34 "$scratch/into" | od -An -c | tr -d ' \n' | grep -q '123456789012345678901234567890$' ||
  fail "second record of INTO touched"

note "with PROGRAM, INTO takes the record and is renamed over PROGRAM"
make_file from 0700 100 "$password_record" 'old build'
make_file into 0700 300 "$factory" 'new build'
without_record "$scratch/into" >"$scratch/b"
run_tool "$scratch/from" "$scratch/into" "$scratch/from"
expect_status 0 "carry into place"
[ ! -e "$scratch/into" ] || fail "INTO was not renamed"
[ "$(record_of "$scratch/from")" = "$(printf "$password_record" | od -An -tx1 -v -N 30 | tr -d ' \n')" ] ||
  fail "the program in place lost its record"
without_record "$scratch/from" >"$scratch/a"
cmp -s "$scratch/a" "$scratch/b" || fail "the program in place is not the new build"
rm -f "$scratch/a" "$scratch/b"
[ -z "$(strays)" ] || fail "temporary files left: $(strays)"

# Refusals: status, then FROM and INTO as made by the two make_file calls.
note "files without a whole record are refused and nothing is written"
while IFS='|' read -r expected why from_record into_record; do
  make_file from 0644 10 "$from_record"
  make_file into 0755 10 "$into_record"
  case $why in
    *"FROM has no marker"*) printf 'no marker here' >"$scratch/from" ;;
    *"INTO has no marker"*) printf 'no marker here' >"$scratch/into" ;;
  esac
  cp -p "$scratch/into" "$scratch/into.before"
  run_tool "$scratch/from" "$scratch/into"
  expect_status "$expected" "$why"
  cmp -s "$scratch/into" "$scratch/into.before" || fail "$why: INTO changed"
  [ -z "$(strays)" ] || fail "$why: temporary files left: $(strays)"
done <<TABLE
2|FROM has no marker|$password_record|$factory
2|INTO has no marker|$password_record|$factory
2|FROM ends inside its record|abc\000|$factory
2|INTO ends inside its record|$password_record|1234
TABLE

run_tool "$scratch/missing" "$scratch/into"
expect_status 3 "FROM missing"
run_tool "$scratch/from"
expect_status 64 "one argument"
run_tool "$scratch/from" "$scratch/into" "$scratch/a" "$scratch/b"
expect_status 64 "four arguments"
run_tool "" "$scratch/into"
expect_status 64 "empty name"

note "the tool's own file holds no marker"
if LC_ALL=C grep -qaP '\x96\x97\x98\x99' "$tool"; then fail "$tool holds the marker"; fi
echo "carry record: all cases passed"
