#!/bin/sh
# A seam header's name is its own: a platform file that bears it is that seam's
# implementation, a source whose first include is the seam, never a header or a
# source that holds something else. A reader, or a tool pairing headers with
# sources, then never takes a platform's own part for the seam.
set -u
cd "$1" || exit 1
status=0
for seam in platform/*.h; do
  name=$(basename "$seam" .h)
  for platform in platform/linux platform/dos; do
    for file in "$platform/$name".*; do
      [ -e "$file" ] || continue
      first_include=$(grep -m1 '^#include' "$file")
      if [ "${file##*.}" != cpp ] || [ "$first_include" != "#include \"$seam\"" ]; then
        echo "$file bears the name of the seam $seam but does not implement it"
        status=1
      fi
    done
  done
done
[ $status -eq 0 ] && echo "every platform file named after a seam implements that seam"
exit $status
