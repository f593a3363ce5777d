#!/bin/sh
# Installs what building, running and testing need, from Debian's packages (Debian
# 12 and 13: packages of the same name on both). Quiet when all goes well; a step
# that fails says which one it was and shows what its tool said.
set -eu
export DEBIAN_FRONTEND=noninteractive
output=$(mktemp "${TMPDIR:-/tmp}/tgwguard-install-deps.XXXXXX")
trap 'rm -f "$output"' EXIT

# step WHAT COMMAND...: runs COMMAND with its output kept aside; if it fails, names
# WHAT, shows the output and ends with COMMAND's status.
step() {
  what=$1
  shift
  set +e
  "$@" >"$output" 2>&1
  status=$?
  set -e
  [ "$status" -ne 0 ] || return 0
  echo "$0: $what failed (status $status): $*" >&2
  cat "$output" >&2
  exit "$status"
}

step "reading Debian's package lists" apt-get update -qq
# clang and libclang-rt-dev without a version: Debian's default clang and its
# sanitizer and libFuzzer runtimes, of one version on each release.
step "installing Debian's packages" apt-get install -y -qq --no-install-recommends \
  build-essential cmake pkg-config ca-certificates \
  libsodium-dev libncurses-dev libasound2-dev zlib1g-dev console-setup-linux \
  googletest libgtest-dev libgmock-dev \
  clang libclang-rt-dev \
  tmux ncurses-term binutils \
  systemd man-db dpkg-dev file \
  g++-multilib dosbox xvfb xdotool
# The DOS tests' second emulator: DOSBox-X as the npm package emulators builds
# it, run from Node. Node (and npm) from Debian where the machine has none.
command -v node >/dev/null ||
  step "installing Node from Debian" apt-get install -y -qq --no-install-recommends nodejs
command -v npm >/dev/null ||
  step "installing npm from Debian" apt-get install -y -qq --no-install-recommends npm
# TGW_EMULATORS_PREFIX puts it elsewhere (give the build
# -DTGW_EMULATORS_PACKAGE=<there>/node_modules/emulators).
emulators=${TGW_EMULATORS_PREFIX:-/usr/local/lib/tgwguard-tests}
if ! grep -qs '"version": "8\.4\.' "$emulators/node_modules/emulators/package.json"; then
  step "installing the npm package emulators into $emulators" \
    npm install --prefix "$emulators" --no-audit --no-fund --no-progress emulators@8.4.2
fi
