#!/bin/sh
# The core computes no floating point at run time, so that a PC without a coprocessor
# runs it: constants worked out while building are fine, instructions are not.
# Fails naming every library and function that holds one.
set -u
status=0
instructions='[[:space:]](add|sub|mul|div|sqrt|min|max|ucomi|comi|cvt[a-z0-9]*|round)(ss|sd|ps|pd)[[:space:]]|cvtsi2s|cvtts|[[:space:]]f(ld|st|add|sub|mul|div|ild|ist)'
for library in "$@"; do
  found=$(objdump -d --no-show-raw-insn "$library" | awk -v pattern="$instructions" '
    /^[0-9a-f]+ <.*>:$/ { function_name = $2 }
    $0 ~ pattern { print function_name }' | sort -u)
  if [ -n "$found" ]; then
    echo "$(basename "$library") computes in floating point in: $found"
    status=1
  fi
done
[ $status -eq 0 ] && echo "core libraries compute no floating point at run time"
exit $status
