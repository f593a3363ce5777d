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
