#!/bin/sh
# Builds into the folder given (default: build); further arguments go to CMake.
# The DOS program, TGWGUARD.EXE, is built beside it into <folder>/dos from the
# same sources with its own toolchain; of the arguments it takes -DTGW_WERROR. A
# sanitized build has no DOS program: no sanitizer reaches it, and its tests run
# in the plain build.
set -eu
cd "$(dirname "$0")/.."
dir=${1:-build}
[ $# -gt 0 ] && shift
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
dos_options=
for option in "$@"; do
  case $option in
    -DTGW_WERROR=*) dos_options="$dos_options $option" ;;
    -DTGW_SANITIZE=ON) exit 0 ;;
  esac
done
# shellcheck disable=SC2086
cmake -S . -B "$dir/dos" --toolchain cmake/dos-i386.cmake -DCMAKE_BUILD_TYPE=MinSizeRel $dos_options >/dev/null
cmake --build "$dir/dos" -j "$(nproc)"
