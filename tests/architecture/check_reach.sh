#!/bin/sh
# Builds each probe named (target:compiles|fails:header) in the build tree given and
# says whether it came out as its layer's table asks: a header the layer may use
# compiles, any other fails because the compiler cannot find it.
set -u
cmake=$1
build=$2
shift 2
status=0
for case in "$@"; do
  probe=${case%%:*}
  rest=${case#*:}
  expect=${rest%%:*}
  header=${rest#*:}
  output=$("$cmake" --build "$build" --target "$probe" 2>&1)
  built=$?
  if [ "$expect" = compiles ]; then
    if [ $built -ne 0 ]; then
      echo "$probe: $header should compile and did not:"; echo "$output"; status=1
    else
      echo "$probe: $header compiles"
    fi
  elif [ $built -eq 0 ]; then
    echo "$probe: $header should not be found, but it compiled"; status=1
  elif ! printf '%s\n' "$output" | grep -q "$header: No such file or directory"; then
    echo "$probe: $header failed, but not for want of the file:"; echo "$output"; status=1
  else
    echo "$probe: $header is not found"
  fi
done
exit $status
