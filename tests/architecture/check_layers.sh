#!/bin/sh
# Only platform/ talks to the system, and dependencies point one way:
# startup -> flows/screens -> console/store -> platform. The seams are the
# headers in platform/ itself: they name no system header and no platform
# folder, and one platform's folder never includes another's.
set -u
cd "$1" || exit 1
status=0
system_headers='#include <(unistd|fcntl|termios|poll|signal|sys/|linux/|sodium|term|curses|alsa|pthread|errno|dirent|time\.h|stdio\.h|stdlib\.h)'
for dir in startup flows screens console store platform; do
  hits=$(grep -nE "$system_headers" "$dir"/*.h "$dir"/*.cpp 2>/dev/null)
  if [ -n "$hits" ]; then echo "$dir includes system headers:"; echo "$hits"; status=1; fi
done
# name: layers it must not include
while read -r dir banned; do
  hits=$(grep -nE "#include \"($banned)/" "$dir"/*.h "$dir"/*.cpp 2>/dev/null)
  if [ -n "$hits" ]; then echo "$dir reaches up or sideways:"; echo "$hits"; status=1; fi
done <<'TABLE'
platform console|store|flows|screens|startup
console store|flows|screens|startup
store console|flows|screens|startup
flows screens|startup
screens flows|store|startup
TABLE
# The core and the seams reach a platform only through the seams.
for dir in startup flows screens console store platform; do
  hits=$(grep -nE '#include "platform/(linux|dos)/' "$dir"/*.h "$dir"/*.cpp 2>/dev/null)
  if [ -n "$hits" ]; then echo "$dir includes a platform's own header:"; echo "$hits"; status=1; fi
done
while read -r dir banned; do
  hits=$(grep -nE "#include \"($banned)/" "$dir"/*.h "$dir"/*.cpp 2>/dev/null)
  if [ -n "$hits" ]; then echo "$dir reaches into another platform:"; echo "$hits"; status=1; fi
done <<'TABLE'
platform/linux platform/dos|console|store|flows|screens|startup
platform/dos platform/linux|console|store|flows|screens|startup
TABLE
# Nor does the core name a system's own files: what stands in for one (the
# running image where its path is gone, say) is the platform's to give.
for dir in startup flows screens console store platform; do
  hits=$(grep -nE '"/(proc|dev|sys|run|etc|tmp)/' "$dir"/*.h "$dir"/*.cpp 2>/dev/null)
  if [ -n "$hits" ]; then echo "$dir names a system's files:"; echo "$hits"; status=1; fi
done
[ $status -eq 0 ] && echo "layers depend one way and only platform includes system headers"
exit $status
