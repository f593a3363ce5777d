#!/bin/sh
# Installs what the tests need, then builds and runs every test: once as shipped,
# once under AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors,
# and the fuzz targets over their seeds.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DTGW_WERROR=ON
# The first test pass mostly waits: for emulators, terminals and the clock. The
# sanitized and the fuzz builds take the processor time it leaves, and only that
# (the idle scheduling class), so no test is slowed by them.
idle=
if chrt --idle 0 true 2>/dev/null; then idle="chrt --idle 0"; else idle="nice -n 19"; fi
# shellcheck disable=SC2086
$idle setsid -w sh -c \
  'scripts/build.sh build-sanitize -DTGW_WERROR=ON -DTGW_SANITIZE=ON && scripts/fuzz.sh build' \
  >build/later-builds.log 2>&1 &
later=$!
trap 'kill -- -$later 2>/dev/null || kill $later 2>/dev/null || true' EXIT
(cd build && ctest --output-on-failure -j "$(nproc)")
if ! wait $later; then
  cat build/later-builds.log
  exit 1
fi
trap - EXIT
(cd build-sanitize && ctest --output-on-failure -j "$(nproc)")
scripts/fuzz.sh
