#!/bin/sh
# The boot test's serial filter: an ESC that a byte beyond ASCII follows goes, an
# ESC of a sequence stays, also when it ends one read and its sequence begins the
# next; and tmux shows what follows systemd 252's cut status line once the line
# came through the filter.
set -eu
filter=$(cd "$(dirname "$0")" && pwd)/drop_stray_escapes.pl
. "$(dirname "$0")/common.sh"

# input (printf format) and output (od's hex)
while read -r input expected; do
  # shellcheck disable=SC2059
  got=$(printf "$input" | "$filter" | od -An -tx1 | tr -d ' \n')
  [ "$got" = "$expected" ] || fail "$input came out as $got, not $expected"
done <<'CASES'
a\033\342\200\246P 61e280a650
\033[1mA\033[0m 1b5b316d411b5b306d
a\033 611b
\033\033\303\251 1bc3a9
CASES
# An ESC that ends one read, the rest of its sequence in the next.
got=$( { printf 'x\033'; sleep 0.2; printf '[1my'; } | "$filter" | od -An -tx1 | tr -d ' \n')
[ "$got" = 781b5b316d79 ] || fail "a sequence split between two reads came out as $got"

line='         Mounting \033[0;1;39mdev-mqueue.mount\033\342\200\246POSIX Message Queue File System...\r\n'
start_in_terminal "printf '$line' | '$filter'; printf 'shown'"
wait_for_screen "shown"
echo "drop stray escapes: passed"
