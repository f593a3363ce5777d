#!/bin/sh
# Runs COMMAND with ROOT as its root folder and this machine's /proc and /dev
# there, mounted in a mount namespace of its own: nothing stays mounted once it
# ends, however it ends. A program of another Debian release runs so on its own
# libraries (the lock finds its own file through /proc).
#
#   tests/packaging/in_root.sh ROOT COMMAND [ARGUMENT...]
set -eu
root=$1
shift
# shellcheck disable=SC2016
exec unshare --mount --propagation private sh -c \
  'mount -t proc proc "$0/proc" && mount --rbind /dev "$0/dev" && exec chroot "$0" "$@"' "$root" "$@"
