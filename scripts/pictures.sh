#!/bin/sh
# Makes the README's pictures of the lock again, into docs/pictures, from the
# build given (default: build, made by scripts/build.sh with its tests): the
# console pictures are drawn from the expected screen with the console's own
# fonts, the terminal pictures from tmux's capture of the running program, the
# DOSBox one is DOSBox's screenshot of TGWGUARD.EXE (see
# tests/pictures/screen_pictures.cpp). The test readme_pictures_show_the_lock
# fails once they no longer show the expected screens.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" -j "$(nproc)" --target tgw_screen_pictures
mkdir -p docs/pictures
"$build/tests/pictures/tgw_screen_pictures" make docs/pictures
ls -l docs/pictures
