#!/bin/sh
# Installs what the tests need, then builds and runs every test: once as shipped,
# once under AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DTGW_WERROR=ON
(cd build && ctest --output-on-failure -j "$(nproc)")
scripts/build.sh build-sanitize -DTGW_WERROR=ON -DTGW_SANITIZE=ON
(cd build-sanitize && ctest --output-on-failure -j "$(nproc)")
scripts/fuzz.sh
