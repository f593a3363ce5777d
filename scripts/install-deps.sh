#!/bin/sh
# Installs what building, running and testing need, from Debian's packages.
set -eu
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  build-essential cmake pkg-config ca-certificates \
  libsodium-dev libncurses-dev libasound2-dev zlib1g-dev console-setup-linux \
  googletest libgtest-dev libgmock-dev \
  clang libclang-rt-14-dev \
  tmux ncurses-term binutils \
  systemd man-db dpkg-dev file \
  g++-multilib dosbox xvfb xdotool >/dev/null
# The DOS tests' second emulator: DOSBox-X as the npm package emulators builds
# it, run from Node. Node (and npm) from Debian where the machine has none.
command -v node >/dev/null || apt-get install -y -qq --no-install-recommends nodejs >/dev/null
command -v npm >/dev/null || apt-get install -y -qq --no-install-recommends npm >/dev/null
emulators=/usr/local/lib/tgwguard-tests
if ! grep -qs '"version": "8\.4\.' "$emulators/node_modules/emulators/package.json"; then
  npm install --prefix "$emulators" --no-audit --no-fund --silent emulators@8.4.2 >/dev/null
fi
