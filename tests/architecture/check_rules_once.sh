#!/bin/sh
# A rule the product states in more than one place drifts: each of these is
# written once, where its name is, and used from there.
set -u
cd "$1" || exit 1
status=0
sources=$(ls startup/*.[ch]* flows/*.[ch]* screens/*.[ch]* console/*.[ch]* store/*.[ch]* platform/*.[ch]* \
  platform/linux/*.[ch]* platform/dos/*.[ch]* packaging/*.cpp 2>/dev/null)
# name ~ pattern (extended) ~ the one file that may hold it (- for none)
while IFS='~' read -r name pattern home; do
  # shellcheck disable=SC2086
  hits=$(grep -nE "$pattern" $sources)
  count=$(printf '%s' "$hits" | grep -c .)
  if [ "$home" = - ]; then
    [ "$count" -eq 0 ] && continue
    echo "$name should be named, not written as numbers; found $count:"; echo "$hits"; status=1
  elif [ "$count" -ne 1 ] || [ "${hits%%:*}" != "$home" ]; then
    echo "$name should be written once, in $home; found $count:"; echo "$hits"; status=1
  fi
done <<'TABLE'
the PC timer's rate~1'?193'?18[0-9]~platform/device.h
ASCII upper-casing~'a' \+ 'A'~platform/code_page.h
the record's marker~0x95;~store/record.cpp
a failed load or save as a flow's outcome~FlowResult FromStore\(.*\) \{~flows/flow_steps.cpp
the masked field's colours~kFieldForeground = ~console/colours.h
colours~SetColour\([0-9]|SetColour\([^,)]*, *[0-9]~-
TABLE
[ $status -eq 0 ] && echo "each rule is written once"
exit $status
