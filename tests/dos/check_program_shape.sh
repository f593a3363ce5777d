#!/bin/sh
# TGWGUARD.EXE as DOS loads it: an MZ header without relocations whose memory
# (image, then what the header asks beyond it) fits one 64 KiB segment with
# the PSP, the record's marker exactly once, and no coprocessor instruction in
# the code (a PC without one would hang on it).
# Arguments: the EXE and the ELF it was cut from.
set -u
exe=$1
elf=$2
status=0
fail() { echo "$*"; status=1; }

[ "$(head -c 2 "$exe")" = "MZ" ] || fail "no MZ header"
word() { od -An -tu2 -j "$1" -N 2 "$exe" | tr -d ' '; }
size=$(stat -c %s "$exe")
last=$(word 2)
pages=$(word 4)
relocations=$(word 6)
header=$(( $(word 8) * 16 ))
extra=$(( $(word 10) * 16 ))
[ "$relocations" -eq 0 ] || fail "$relocations relocations: segments would differ"
[ $(( (pages - 1) * 512 + (last == 0 ? 512 : last) )) -eq "$size" ] || fail "header's size is not the file's"
loaded=$(( 256 + size - header + extra ))
[ "$loaded" -le 65536 ] || fail "loads $loaded bytes with the PSP, more than 64 KiB"

markers=$(od -An -v -tx1 "$exe" | tr -d '\n' | tr -s ' ' | grep -o '96 97 98 99' | wc -l)
[ "$markers" -eq 1 ] || fail "the marker stands $markers times"

x87=$(objdump -d -M i8086 "$elf" | grep -E '[[:space:]]f(ld|st|add|sub|mul|div|ild|ist|init|wait|comp?|ucom|chs|abs|sqrt|xch)[a-z]*[[:space:]]' | head -5)
[ -z "$x87" ] || fail "coprocessor instructions: $x87"

[ $status -eq 0 ] && echo "TGWGUARD.EXE: MZ, $size bytes, $loaded loaded with the PSP, marker once, no x87"
exit $status
